#pragma once
// The browser's GL is WebGL2, reached through Emscripten's OpenGL ES 3.0 header with no
// function loader; this header stands in for the loader's on the web build only.
#include <GLES3/gl3.h>
