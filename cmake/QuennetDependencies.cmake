# The third-party libraries the runner's libraries and the data-file writer link, found once here
# for the build and again by the installed package (QuennetConfig.cmake), so that a game built
# outside the tree links exactly what the tree's own games link. All come from Debian packages
# (scripts/install-deps.sh).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
# Unicode case mapping and general categories.
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
# Inflation and deflation of compressed byte streams and buffers; JSON text and its object model;
# zip archives.
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(JSONC REQUIRED IMPORTED_TARGET json-c)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# MD5 and SHA-1 digests (buffers, files, the WebSocket handshake) and TLS for wss connections.
find_package(OpenSSL REQUIRED)
# Image codecs: PNG pages and screenshots, the bzip2 wrapper of compressed QOI pages, and the GIF
# and JPEG images that games add as sprites at run time.
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
find_package(BZip2 REQUIRED)
find_package(GIF REQUIRED)
find_package(JPEG REQUIRED)
# Ogg Vorbis: vorbisfile decodes sounds in the audio floor; the data-file writer encodes the
# generated sounds with vorbisenc.
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg)
pkg_check_modules(VORBISENC REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg)
# Rigid-body physics: Box2D 2.4.1, called only from the physics floor.
find_library(BOX2D_LIBRARY box2d REQUIRED)
# Fonts: TrueType files rasterised through FreeType.
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
# The GPU layer loads its GL entry points through EGL or SDL2, so libEGL is all it links.
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
# Video files: FFmpeg's demuxers and decoders, with its scaler for the frames' pixels and its
# resampler for their sound; the platform layer's video session is the only caller, and opens them
# at the first video (their headers are used here, and the video suites link them).
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
