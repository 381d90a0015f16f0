// Forced into the OpenGL 3 backend when the ImGui sources come without their
// bundled loader: the system's GL headers then declare every entry point.
#pragma once
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
