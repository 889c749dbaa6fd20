// Captions for screen readers. wx sets neither a label's mnemonic widget nor accessible names on
// GTK; the few GTK and ATK functions that do are looked up in the running toolkit, as the list
// caret does, so the program does not build against GTK's headers.
#include "accessibility.h"

#include <dlfcn.h>

#include <wx/bookctrl.h>
#include <wx/wx.h>

namespace ui {

namespace {

#ifdef __WXGTK__
template <typename F>
void Find(F& f, const char* name) {
  f = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

struct GtkA11y {
  void (*set_mnemonic_widget)(void* label, void* widget) = nullptr;
  void* (*get_accessible)(void* widget) = nullptr;
  void (*set_name)(void* accessible, const char* name) = nullptr;
  void (*set_role)(void* accessible, int role) = nullptr;
  int (*role_for_name)(const char* name) = nullptr;
  // Internal children of a container (a combo box's button) and whether a widget takes focus.
  void (*forall)(void* container, void (*callback)(void* widget, void* data), void* data) = nullptr;
  unsigned long (*container_type)() = nullptr;
  int (*is_a)(void* instance, unsigned long type) = nullptr;
  int (*can_focus)(void* widget) = nullptr;
  unsigned long (*combo_box_type)() = nullptr;
  // The shortcut a menu item shows.
  void* (*bin_child)(void* bin) = nullptr;
  unsigned long (*accel_label_type)() = nullptr;
  void (*set_accel)(void* accel_label, unsigned key, unsigned modifiers) = nullptr;

  GtkA11y() {
    Find(set_mnemonic_widget, "gtk_label_set_mnemonic_widget");
    Find(get_accessible, "gtk_widget_get_accessible");
    Find(set_name, "atk_object_set_name");
    Find(set_role, "atk_object_set_role");
    Find(role_for_name, "atk_role_for_name");
    Find(forall, "gtk_container_forall");
    Find(container_type, "gtk_container_get_type");
    Find(is_a, "g_type_check_instance_is_a");
    Find(can_focus, "gtk_widget_get_can_focus");
    Find(combo_box_type, "gtk_combo_box_get_type");
    Find(bin_child, "gtk_bin_get_child");
    Find(accel_label_type, "gtk_accel_label_get_type");
    Find(set_accel, "gtk_accel_label_set_accel");
  }
  bool IsContainer(void* widget) const {
    return forall && container_type && is_a && widget && is_a(widget, container_type());
  }
};

const GtkA11y& Gtk() {
  static const GtkA11y api;
  return api;
}

// Gives the accessible of `widget` the ATK role called `role` ("dialog", "statusbar").
void SetRole(void* widget, const char* role) {
  const GtkA11y& gtk = Gtk();
  if (!widget || !gtk.get_accessible || !gtk.set_role || !gtk.role_for_name) return;
  int value = gtk.role_for_name(role);
  if (value <= 0) return;  // ATK_ROLE_INVALID: a name this ATK does not know
  if (void* accessible = gtk.get_accessible(widget)) gtk.set_role(accessible, value);
}

void NameWidget(void* widget, const char* name) {
  if (!widget || !Gtk().get_accessible || !Gtk().set_name) return;
  if (void* accessible = Gtk().get_accessible(widget)) Gtk().set_name(accessible, name);
}

// A combo box takes the focus on a button inside it, which GTK leaves unnamed: the focusable
// widgets inside a control get the control's name too.
void NameInnerFocusables(void* widget, const char* name) {
  if (!Gtk().IsContainer(widget) || !Gtk().can_focus) return;
  struct Walk {
    const char* name;
    static void Visit(void* child, void* data) {
      auto* walk = static_cast<Walk*>(data);
      if (Gtk().can_focus(child)) NameWidget(child, walk->name);
      NameInnerFocusables(child, walk->name);
    }
  } walk{name};
  Gtk().forall(widget, &Walk::Visit, &walk);
}

// The GTK widget that takes the focus for a wx control (the tree view of a list box, the entry
// of a text box).
void* FocusWidget(wxWindow* control) { return control->GetConnectWidget(); }
#endif

bool IsLabelTarget(wxWindow* w) {
  return w && w->IsShown() && w->AcceptsFocus() && !dynamic_cast<wxButton*>(w) &&
         !dynamic_cast<wxStaticText*>(w) && !dynamic_cast<wxPanel*>(w);
}

void LinkChildren(wxWindow* parent) {
  const wxWindowList& children = parent->GetChildren();
  for (auto it = children.begin(); it != children.end(); ++it) {
    wxWindow* child = *it;
    if (child->IsTopLevel()) continue;
    if (dynamic_cast<wxPanel*>(child) || dynamic_cast<wxBookCtrlBase*>(child)) {
      LinkChildren(child);
      continue;
    }
    auto* label = dynamic_cast<wxStaticText*>(child);
    if (!label) continue;
    auto next = std::next(it);
    if (next == children.end() || !IsLabelTarget(*next)) continue;
#ifdef __WXGTK__
    if (Gtk().set_mnemonic_widget && label->m_widget) {
      Gtk().set_mnemonic_widget(label->m_widget, FocusWidget(*next));
    }
#endif
    SetAccessibleName(*next, wxStripMenuCodes(label->GetLabel(), wxStrip_Mnemonics));
  }
}

}  // namespace

void LinkLabels(wxWindow* window) {
  if (!window) return;
#ifdef __WXGTK__
  // wx makes a dialog a plain GTK window, which screen readers present as a frame.
  if (dynamic_cast<wxDialog*>(window)) SetRole(window->m_widget, "dialog");
#endif
  LinkChildren(window);
}

void SetAccessibleName(wxWindow* control, const wxString& name) {
#ifdef __WXGTK__
  if (!control) return;
  const wxScopedCharBuffer text = name.utf8_str();
  NameWidget(FocusWidget(control), text);
  // A combo box with an edit field takes the focus in the field, but screen readers present the
  // combo box around it, whose name would otherwise be its current text.
  const GtkA11y& gtk = Gtk();
  if (gtk.is_a && gtk.combo_box_type && control->m_widget && gtk.is_a(control->m_widget, gtk.combo_box_type())) {
    NameWidget(control->m_widget, text);
  }
  NameInnerFocusables(control->m_widget, text);
#else
  (void)control;
  (void)name;
#endif
}

void ShowMenuShortcut(wxMenuItem* item, int key) {
#ifdef __WXGTK__
  // GDK's key values of the arrow keys.
  unsigned keyval = 0;
  switch (key) {
    case WXK_LEFT: keyval = 0xff51; break;
    case WXK_UP: keyval = 0xff52; break;
    case WXK_RIGHT: keyval = 0xff53; break;
    case WXK_DOWN: keyval = 0xff54; break;
    default: return;
  }
  const GtkA11y& gtk = Gtk();
  if (!item || !item->GetMenuItem() || !gtk.bin_child || !gtk.is_a || !gtk.accel_label_type ||
      !gtk.set_accel) {
    return;
  }
  void* label = gtk.bin_child(item->GetMenuItem());
  if (label && gtk.is_a(label, gtk.accel_label_type())) gtk.set_accel(label, keyval, 0);
#else
  (void)item;
  (void)key;
#endif
}

void MarkAsStatusBar(wxWindow* panel) {
#ifdef __WXGTK__
  if (!panel) return;
  SetRole(panel->m_widget, "statusbar");
  // A label's accessible name defaults to its text, and Orca brailles a label as its name and
  // then its text: each status text showed twice ("Vol: 100% Vol: 100%"). With no name of their
  // own the labels are presented by their text alone, once, in speech and in braille.
  for (wxWindow* child : panel->GetChildren()) {
    if (dynamic_cast<wxStaticText*>(child)) NameWidget(child->m_widget, "");
  }
#else
  (void)panel;
#endif
}

}  // namespace ui
