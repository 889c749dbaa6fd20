// Captions for screen readers. wx sets neither a label's mnemonic widget nor accessible names on
// GTK; the few GTK and ATK functions that do are looked up in the running toolkit, as the list
// caret does, so the program does not build against GTK's headers.
#include "accessibility.h"

#include <dlfcn.h>

#include <wx/bookctrl.h>
#include <wx/wx.h>

namespace {

#ifdef __WXGTK__
struct GtkA11y {
  void (*set_mnemonic_widget)(void* label, void* widget) = nullptr;
  void* (*get_accessible)(void* widget) = nullptr;
  void (*set_name)(void* accessible, const char* name) = nullptr;

  GtkA11y() {
    set_mnemonic_widget =
        reinterpret_cast<decltype(set_mnemonic_widget)>(dlsym(RTLD_DEFAULT, "gtk_label_set_mnemonic_widget"));
    get_accessible = reinterpret_cast<decltype(get_accessible)>(dlsym(RTLD_DEFAULT, "gtk_widget_get_accessible"));
    set_name = reinterpret_cast<decltype(set_name)>(dlsym(RTLD_DEFAULT, "atk_object_set_name"));
  }
};

const GtkA11y& Gtk() {
  static const GtkA11y api;
  return api;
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
  if (window) LinkChildren(window);
}

void SetAccessibleName(wxWindow* control, const wxString& name) {
#ifdef __WXGTK__
  if (!control || !Gtk().get_accessible || !Gtk().set_name) return;
  void* widget = FocusWidget(control);
  if (!widget) return;
  if (void* accessible = Gtk().get_accessible(widget)) Gtk().set_name(accessible, name.utf8_str());
#else
  (void)control;
  (void)name;
#endif
}
