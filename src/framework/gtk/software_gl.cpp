/*
 * Decides whether the engine should paint on the CPU by asking EGL which device is behind GDK's
 * default display. The check maps the GDK display to an EGL display, initializes it and looks for
 * the software marker among its device's extensions. A step that fails gives false, which leaves
 * the environment as it was.
 */
#include "framework/gtk/software_gl.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <glib.h>

#include <cstring>
#include <string_view>

#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

namespace corvane::fw {
namespace {

// The engine reads this in each web process it starts.
constexpr const char* CPU_PAINTING_VARIABLE = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

bool has_extension(const char* list, std::string_view name) {
  if (list == nullptr) return false;
  // Whole space-separated words are compared, since a substring search would also accept a longer
  // name that merely contains the wanted one. A null list, as EGL returns on failure, has no
  // extensions.
  for (std::string_view rest = list; !rest.empty();) {
    auto end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// The EGL display of the window's display (the one the engine draws for), or none.
EGLDisplay egl_display_of(GdkDisplay* display) {
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) return EGL_NO_DISPLAY;
  if (GDK_IS_X11_DISPLAY(display)) {
    return get_platform_display(EGL_PLATFORM_X11_EXT, gdk_x11_display_get_xdisplay(display), nullptr);
  }
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    return get_platform_display(EGL_PLATFORM_WAYLAND_EXT, gdk_wayland_display_get_wl_display(display), nullptr);
  }
#endif
  return EGL_NO_DISPLAY;
}

}  // namespace

bool display_draws_gl_in_software() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return false;
  // With no display given, EGL reports its client extensions, which can be read before a display
  // is initialized.
  if (!has_extension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_EXT_device_query")) return false;
  EGLDisplay egl = egl_display_of(display);
  if (egl == EGL_NO_DISPLAY || !eglInitialize(egl, nullptr, nullptr)) return false;
  auto query_display = reinterpret_cast<PFNEGLQUERYDISPLAYATTRIBEXTPROC>(eglGetProcAddress("eglQueryDisplayAttribEXT"));
  auto query_device = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(eglGetProcAddress("eglQueryDeviceStringEXT"));
  EGLAttrib device = 0;
  // The order of the && terms matters: both entry points must exist before they are called, and
  // device holds a handle only once the query has succeeded.
  bool software = query_display != nullptr && query_device != nullptr &&
                  query_display(egl, EGL_DEVICE_EXT, &device) == EGL_TRUE &&
                  has_extension(query_device(reinterpret_cast<EGLDeviceEXT>(device), EGL_EXTENSIONS),
                                "EGL_MESA_device_software");
  eglTerminate(egl);
  return software;
}

void paint_on_cpu_where_gl_is_software() {
  if (g_getenv(CPU_PAINTING_VARIABLE) != nullptr) return;
  if (display_draws_gl_in_software()) g_setenv(CPU_PAINTING_VARIABLE, "1", FALSE);
}

}  // namespace corvane::fw
