#pragma once
// What a desktop's pager or window list would do, for the real-window tests:
// find top-level windows by title, read their state, activate and close them.
// One connection to the display per object; not thread-safe.
#include <optional>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace kal::test {

class X11Display {
 public:
  explicit X11Display(const std::string& display);  // throws when it cannot connect
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  // True once a window manager has announced itself (_NET_SUPPORTING_WM_CHECK).
  bool window_manager_running();

  // Client windows (those with WM_STATE or a title) whose title is `title`.
  std::vector<unsigned long> windows_titled(const std::string& title);
  std::optional<unsigned long> window_titled(const std::string& title);

  // "normal", "iconic", "withdrawn" (ICCCM WM_STATE), or "" when unset.
  std::string wm_state(unsigned long window);
  // The window's _NET_WM_STATE atoms by name ("_NET_WM_STATE_HIDDEN", …).
  std::vector<std::string> net_wm_state(unsigned long window);

  // _NET_ACTIVE_WINDOW as a pager sends it: the window manager shows,
  // raises and focuses the window.
  void activate(unsigned long window);
  // True when the keyboard focus is on `window` or inside it.
  bool has_focus(unsigned long window);
  // WM_DELETE_WINDOW, as the close button of a frame sends it.
  void request_close(unsigned long window);

  // The real pointer through XTest: moves to root coordinates, presses and
  // releases the primary button.
  void pointer_move(int x, int y);
  void pointer_button(bool down);
  // Any pointer button (8 is the mouse's back button, 9 forward), pressed and released.
  void pointer_click(unsigned button);
  // Presses the keys named by X keysyms ("Alt_L", "Left", "Escape") in order, then releases
  // them in reverse: a key combination as typed.
  void key_combo(const std::vector<std::string>& keysyms);
  // Types printable ASCII text into the focused window, Shift held for the
  // characters that need it. Throws for other characters.
  void type_text(const std::string& text);

 private:
  unsigned long atom(const char* name);
  Display* display_ = nullptr;
};

}  // namespace kal::test
