# The engine's libraries for the browser: Debian's sources built with emscripten into
# TQ_WEB_PREFIX by scripts/web.sh, under the same target names the desktop build links.
set(TQ_WEB_PREFIX "" CACHE PATH "Prefix holding the libraries built for the web")
if(NOT EXISTS "${TQ_WEB_PREFIX}/lib/libSDL2.a")
  message(FATAL_ERROR "No web libraries in '${TQ_WEB_PREFIX}': build with scripts/web.sh build")
endif()
set(TQ_WEB_INCLUDE "${TQ_WEB_PREFIX}/include")

function(tq_web_library name file)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${TQ_WEB_PREFIX}/lib/${file}"
                                           INTERFACE_INCLUDE_DIRECTORIES "${ARGN}")
endfunction()

tq_web_library(SDL2::SDL2 libSDL2.a "${TQ_WEB_INCLUDE}/SDL2;${TQ_WEB_INCLUDE}")
tq_web_library(tq_web_freetype libfreetype.a "")
tq_web_library(SDL2_ttf::SDL2_ttf libSDL2_ttf.a "${TQ_WEB_INCLUDE}/SDL2")
set_target_properties(SDL2_ttf::SDL2_ttf PROPERTIES INTERFACE_LINK_LIBRARIES "tq_web_freetype;SDL2::SDL2")
tq_web_library(SDL2_mixer::SDL2_mixer libSDL2_mixer.a "${TQ_WEB_INCLUDE}/SDL2")
set_target_properties(SDL2_mixer::SDL2_mixer PROPERTIES INTERFACE_LINK_LIBRARIES "SDL2::SDL2")
tq_web_library(pugixml::pugixml libpugixml.a "${TQ_WEB_INCLUDE}")
tq_web_library(SQLite::SQLite3 libsqlite3.a "${TQ_WEB_INCLUDE}")
tq_web_library(PkgConfig::BULLET libBullet.a "${TQ_WEB_INCLUDE}/bullet")

# Header-only: nlohmann-json; stb, whose implementations are compiled here (Debian's libstb
# is for the desktop).
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${TQ_WEB_INCLUDE}")
add_library(tq_web_stb STATIC ${CMAKE_CURRENT_LIST_DIR}/StbImplementations.c)
target_include_directories(tq_web_stb PUBLIC "${TQ_WEB_INCLUDE}/stb")
add_library(PkgConfig::STB ALIAS tq_web_stb)

# WebGL2 is OpenGL ES 3.0 with no loader: the renderer's GL header maps to Emscripten's.
add_library(PkgConfig::EPOXY INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::EPOXY PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_CURRENT_LIST_DIR}/gl")
