# qn_write_copyright(FILE): the kit's copyright notices, in the layout of a Debian copyright file:
# the project's own part first, then, for each Debian package whose code a game built from the kit
# links, loads or embeds, that package's own copyright file as this machine has it (the same
# packages scripts/install-deps.sh installs). A text shared by several packages (FFmpeg's libraries)
# is written once.
set(QN_COPYRIGHT_PACKAGES
  "libutf8proc-dev:case mapping of text"
  "zlib1g-dev:compressed streams and buffers"
  "libjson-c-dev:JSON text"
  "libzip-dev:zip archives"
  "libssl-dev:digests and TLS"
  "libcurl4-openssl-dev:HTTP requests (loaded at the first request)"
  "libpng-dev:PNG images"
  "libbz2-dev:compressed texture pages"
  "libgif-dev:GIF images"
  "libjpeg-dev:JPEG images"
  "libogg-dev:Ogg streams"
  "libvorbis-dev:Vorbis sounds"
  "libbox2d-dev:rigid-body physics"
  "libfreetype-dev:TrueType fonts"
  "fonts-dejavu-core:the runner's built-in font, rendered from DejaVu Sans Mono Bold at build time"
  "libegl-dev:the GPU layer's EGL"
  "libsdl2-dev:windows, input, gamepads and sound output (loaded at start)"
  "libavformat-dev:video files (loaded at the first video)"
  "libavcodec-dev:video files (loaded at the first video)"
  "libswscale-dev:video files (loaded at the first video)"
  "libswresample-dev:video files (loaded at the first video)"
  "libavutil-dev:video files (loaded at the first video)")

function(qn_write_copyright file)
  string(CONCAT text
    "Upstream-Name: Quennet\n"
    "Comment: Quennet's own code comes first; each library a game built from this kit links, loads\n"
    " or embeds follows with its package's own copyright file, as the machine that built the kit\n"
    " had it.\n\n"
    "Files: *\n"
    "Copyright: the authors of Quennet\n"
    "License: none stated\n"
    " The Quennet tree states no licence for its own code: ask its authors before you pass on\n"
    " its libraries or a game built from them.\n")
  foreach(entry ${QN_COPYRIGHT_PACKAGES})
    string(REPLACE ":" ";" entry "${entry}")
    list(GET entry 0 package)
    list(GET entry 1 use)
    set(source /usr/share/doc/${package}/copyright)
    if(NOT EXISTS ${source})
      message(WARNING "No copyright file for ${package} (${source}); the kit's copyright file lacks it")
      continue()
    endif()
    file(READ ${source} notice)
    string(MD5 digest "${notice}")
    string(APPEND text "\n\n######## ${package}: ${use}\n")
    if(DEFINED first_${digest})
      string(APPEND text "(the same copyright file as ${first_${digest}})\n")
    else()
      set(first_${digest} ${package})
      string(APPEND text "\n${notice}")
    endif()
  endforeach()
  file(WRITE ${file} "${text}")
endfunction()
