// An open menu holds the toolkit's grab; the grab's widget is then a menu shell (a menu bar or a
// menu). The functions are looked up in the running toolkit, as the other GTK helpers here do.
#include "menu_state.h"

#include <dlfcn.h>

#include <wx/event.h>

namespace ui {

namespace {

#ifdef __WXGTK__
struct GtkGrab {
  void* (*grab_current)() = nullptr;
  unsigned long (*menu_shell_type)() = nullptr;
  int (*is_a)(void* instance, unsigned long type) = nullptr;

  GtkGrab() {
    grab_current = reinterpret_cast<decltype(grab_current)>(dlsym(RTLD_DEFAULT, "gtk_grab_get_current"));
    menu_shell_type = reinterpret_cast<decltype(menu_shell_type)>(dlsym(RTLD_DEFAULT, "gtk_menu_shell_get_type"));
    is_a = reinterpret_cast<decltype(is_a)>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
  }
};
#endif

}  // namespace

bool MenuIsOpen() {
#ifdef __WXGTK__
  static const GtkGrab gtk;
  if (!gtk.grab_current || !gtk.menu_shell_type || !gtk.is_a) return false;
  void* widget = gtk.grab_current();
  return widget && gtk.is_a(widget, gtk.menu_shell_type());
#else
  return false;
#endif
}

bool LeaveKeyToOpenMenu(wxKeyEvent& event) {
  if (!MenuIsOpen()) return false;
  event.Skip();
  return true;
}

}  // namespace ui
