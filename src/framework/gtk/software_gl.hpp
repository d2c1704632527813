#pragma once

namespace corvane::fw {

// Whether the window's display draws OpenGL in software (a CPU rasterizer standing in for a
// GPU: a virtual machine, a remote or virtual X server). False when it cannot be told.
bool display_draws_gl_in_software();

// On such a display the web engine's GPU painting runs on that software rasterizer and costs a
// frame tens of milliseconds more than painting on the CPU: the engine is asked to paint on the
// CPU, unless its environment already chose. Called before the first web process starts.
void paint_on_cpu_where_gl_is_software();

}  // namespace corvane::fw
