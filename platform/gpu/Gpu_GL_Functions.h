// The OpenGL entry points the GL back end uses, loaded by name through the context's own
// lookup (eglGetProcAddress or SDL_GL_GetProcAddress): a core-profile context exports nothing
// else we could link against, and loading them ourselves keeps us off any loader library.
// Private to platform/gpu.
#pragma once

// Turns one list of OpenGL entry points into a struct of typed function pointers, so that GL calls
// go through an object instead of through linked symbols. The list is a macro that takes another
// macro and applies it to each row. The struct expands it to declare its members, and other code
// can pass a macro of its own to walk the same rows in the same order. Whoever has a context hands
// its lookup to Load, and the pointers can be called only after that has filled them. One entry
// stands outside the list because a context may lack it.
#define GL_GLEXT_PROTOTYPES 0
#include <GL/glcorearb.h>

// Each row gives the pointer type from the Khronos header and the entry point's name without its
// gl prefix, so glClear is the row with Clear. The lookup works on full names, so an expansion
// that makes a string of the name has to put gl back in front. Adding a function takes one row
// here and no separate member. Each row but the last ends in a backslash, so a row added at the
// end needs one put on the row before it. ClipControl is the newest entry: it became core in GL
// 4.5, while the others are core by 3.3.
#define QN_GL_FUNCTIONS(X)                                                                     \
    X(PFNGLGETSTRINGPROC, GetString)                                                           \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                       \
    X(PFNGLGETFLOATVPROC, GetFloatv)                                                           \
    X(PFNGLGETERRORPROC, GetError)                                                             \
    X(PFNGLENABLEPROC, Enable)                                                                 \
    X(PFNGLDISABLEPROC, Disable)                                                               \
    X(PFNGLCLIPCONTROLPROC, ClipControl)                                                       \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                           \
    X(PFNGLCULLFACEPROC, CullFace)                                                             \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                                                       \
    X(PFNGLVIEWPORTPROC, Viewport)                                                             \
    X(PFNGLSCISSORPROC, Scissor)                                                               \
    X(PFNGLDEPTHRANGEPROC, DepthRange)                                                         \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                           \
    X(PFNGLBLENDEQUATIONPROC, BlendEquation)                                                   \
    X(PFNGLCOLORMASKPROC, ColorMask)                                                           \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                           \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                           \
    X(PFNGLSTENCILFUNCPROC, StencilFunc)                                                       \
    X(PFNGLSTENCILOPPROC, StencilOp)                                                           \
    X(PFNGLSTENCILMASKPROC, StencilMask)                                                       \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                         \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                         \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                                                     \
    X(PFNGLCLEARPROC, Clear)                                                                   \
    X(PFNGLFINISHPROC, Finish)                                                                 \
    X(PFNGLFLUSHPROC, Flush)                                                                   \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                       \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                         \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                                       \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                 \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                                       \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                   \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                         \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                   \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                   \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                               \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                         \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                               \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                     \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                 \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                               \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                         \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                   \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                         \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                         \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                                                   \
    X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange)                                                 \
    X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                                                       \
    X(PFNGLBINDBUFFERBASEPROC, BindBufferBase)                                                 \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                               \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                         \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                               \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                               \
    X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, DisableVertexAttribArray)                             \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                       \
    X(PFNGLVERTEXATTRIBIPOINTERPROC, VertexAttribIPointer)                                     \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                         \
    X(PFNGLDRAWELEMENTSBASEVERTEXPROC, DrawElementsBaseVertex)                                 \
    X(PFNGLCREATESHADERPROC, CreateShader)                                                     \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                     \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                                   \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                       \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                             \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                                     \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                   \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                                     \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                       \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                     \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                           \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                   \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                         \
    X(PFNGLGETUNIFORMBLOCKINDEXPROC, GetUniformBlockIndex)                                     \
    X(PFNGLUNIFORMBLOCKBINDINGPROC, UniformBlockBinding)                                       \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                         \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                           \
    X(PFNGLGETACTIVEUNIFORMBLOCKNAMEPROC, GetActiveUniformBlockName)                           \
    X(PFNGLGETACTIVEUNIFORMBLOCKIVPROC, GetActiveUniformBlockiv)                               \
    X(PFNGLGETACTIVEUNIFORMPROC, GetActiveUniform)                                             \
    X(PFNGLGETACTIVEUNIFORMSIVPROC, GetActiveUniformsiv)                                       \
    X(PFNGLGETACTIVEATTRIBPROC, GetActiveAttrib)                                               \
    X(PFNGLGETATTRIBLOCATIONPROC, GetAttribLocation)                                           \
    X(PFNGLGENSAMPLERSPROC, GenSamplers)                                                       \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                                 \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                                                       \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                                           \
    X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)

namespace gpu {

// One set of entry points, with each pointer null until Load has run, so a call made earlier goes
// through a null pointer. On some platforms the addresses a lookup gives belong to the context
// that was current, so load with the context current and load again for a new one. Lookup is a
// plain function pointer with no room for user data: a lookup that needs state must reach it
// through something global, as SDLLookup does with g_sdl, and a lambda with captures won't convert
// to it.
struct GLFunctions {
// Makes one member out of one row: X(PFNGLCLEARPROC, Clear) becomes PFNGLCLEARPROC Clear =
// nullptr; and is then called as gl.Clear(mask) on an object named gl. The type has to match the
// name in the row, because the address arrives as a void* and nothing later can notice a wrong
// signature. The macro is undefined straight after its use, so it doesn't leak into the files that
// include this header.
#define QN_GL_DECLARE(type, name) type name = nullptr;
    // Expands to the whole run of members in the order of the list. No semicolon follows because
    // each declaration brings its own. All of them land on this one line, so an error in a row may
    // be reported here as well as at the row. ViewportIndexedf below is declared by hand, which
    // means that code walking the list doesn't see it: it needs its own lookup and its own null
    // check before use.
    QN_GL_FUNCTIONS(QN_GL_DECLARE)
#undef QN_GL_DECLARE

    // Present from GL 4.1 only; null where the context is older (Load leaves the check of the
    // version to the device, since a lookup may answer a pointer for a name the context lacks).
    PFNGLVIEWPORTINDEXEDFPROC ViewportIndexedf = nullptr;

    using Lookup = void* (*)(const char* name);
    // Fills every entry through `lookup`; answers the first name that is missing, or null.
    const char* Load(Lookup lookup);
};

}  // namespace gpu
