// The X11 backend, through XCB: one top-level window painted by copies from pictures the
// server keeps as pixmaps, waited on in the shared poll loop with the timers. The backend's own
// files share this class: x11_init.cpp (the connection), x11_visual.cpp, x11_window.cpp (the
// window, its hints and icon), x11_monitor.cpp, x11_scale_follow.cpp (the desktop's scale and
// the window's room), x11_pictures.cpp (the pixmaps and their healing) and x11_events.cpp
// (events, paints and the loop).
#pragma once

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xinerama.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/posix/mapped_memory.h"
#include "platform/posix/posix_backend.h"
#include "platform/scale/screen_scale.h"
#include "platform/told_once.h"
#include "platform/x11/desktop_scale_fetch.h"
#include "platform/x11/link_meter.h"
#include "platform/x11/pixel_format.h"
#include "platform/x11/remote_pictures/remote_pictures.h"
#include "platform/x11/xcb_owned.h"

namespace x11 {

std::string DisplayName();

using Event = XcbOwned<xcb_generic_event_t>;
using Error = XcbOwned<xcb_generic_error_t>;

// The core protocol's name of an error, as Xlib's error texts give it, with its numbers.
std::string XErrorText(const xcb_generic_error_t& error);

class X11Backend : public PosixBackend,
                   private Canvas,
                   private PosixLoop::Connection,
                   private remote_pictures::Server {
 public:
  // `gdk_scale`: the GDK_SCALE the program was started with, when set.
  explicit X11Backend(std::optional<std::string> gdk_scale) : gdk_scale_(std::move(gdk_scale)) {}
  ~X11Backend() override;

  void Initialize(Delivery& delivery) override;
  void SetApplicationIcon(std::span<const Bitmap32> images) override;
  std::optional<Rect> PrimaryScreen() override;
  void CreateMainWindow(const WindowLayout& layout, WindowClient& client) override;
  void ShowMainWindow(std::optional<Point> position) override;
  void InvalidateRect(const Rect& area) override;
  PictureId AddPicture(const Bitmap32& picture) override;
  void KnowPictures(std::span<const std::uint8_t> plan) override { remote_.KnowPlan(plan); }
  void RemovePicture(PictureId picture) override;
  void Run() override;

 private:
  // Drawing into the window, while a paint runs.
  void FillRect(const Rect& area, Rgb color) override;
  void DrawPicture(PictureId picture, const Rect& source, Point at) override;
  // Fills the area of a drawable and returns the request's sequence number.
  std::uint32_t FillArea(xcb_drawable_t target, const Rect& area, std::uint32_t pixel);

  // A picture the server keeps as a pixmap. The layer's pixels are shared with it only until
  // the server has answered past the requests that made the pixmap (an error about a request
  // comes before the reply to a later one), so that one the server refuses can be drawn and sent
  // again; the server's copy is the only one after that.
  struct HeldPicture {
    Bitmap32 pixels;          // the layer's share; empty once let go
    xcb_pixmap_t pixmap = 0;  // 0: the server has none now
    // Sequence numbers of the requests that made and filled the pixmap.
    std::uint32_t first_request = 0, last_request = 0;
    bool waiting = false;     // added before the first paint: sent with the others at it
    bool from_tiles = false;  // the pixmap was built from the tiles
  };
  bool SendPicture(HeldPicture& held, bool wait);
  // Puts part of a picture straight from the client's pixels into a drawable and returns the
  // last request's sequence number.
  std::uint32_t PutPixels(xcb_drawable_t target, PictureView picture, const Rect& source, Point at);
  void OnXError(const xcb_generic_error_t& error);
  // A picture refused or lost whose pixels were let go: the layer hands its pictures again.
  void AskForPicturesAgain();
  // Pictures made since the last release marker keep their pixels until its reply, read
  // without waiting; then the shares of those made before it go.
  void AskToRelease();
  bool ReleaseAnswered();        // whether the reply had come
  bool release_wanted_ = false;  // pictures were made and keep their pixels
  std::optional<xcb_get_input_focus_cookie_t> release_marker_;
  void TellXError(const xcb_generic_error_t& error, const char* what);

  void ChooseVisual(int screen_number);
  std::uint32_t PixelOf(Rgb color) const;
  void SetSizeHints();
  void SetMotifHints();
  void SendIconPiece();
  void ChangePropertyInPieces(xcb_atom_t property, xcb_atom_t type,
                              const std::vector<std::uint32_t>& values, std::uint8_t first_mode);
  // The loop's hooks: events and replies are read by XCB, so the poll only wakes the loop.
  std::optional<short> BeforeWait() override;
  int Fd() const override { return xcb_get_file_descriptor(connection_); }
  void AfterWait(short revents) override;  // nothing to do

  // Reads the desktop's scale (telling once each value it ignores), and follows it when it
  // changes.
  ScreenScale ReadScale();
  void FollowDesktopScale();
  // The size the window asks for: the client at the desktop's scale.
  Rect DesktopClient() const;
  // The face's area in device pixels, at the scale the layer was told; the window shows it
  // from offset_.
  Rect DeviceClient() const;
  // The scale the face is shown at in the window's room (smaller where the room is smaller
  // than the face). FitRoom tells the layer of it where it changed, and places the face.
  ScreenScale RoomScale() const;
  void FitRoom();

  void HandleEvent(const xcb_generic_event_t& event);
  bool PaintPending();  // whether it painted
  void CheckConnection() const;

  Delivery* delivery_ = nullptr;
  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_visualid_t visual_ = 0;
  PixelFormat format_;
  xcb_colormap_t colormap_ = 0;
  xcb_atom_t wm_protocols_ = 0, wm_delete_window_ = 0, net_wm_ping_ = 0, motif_wm_hints_ = 0;
  xcb_atom_t utf8_string_ = 0, net_wm_name_ = 0, net_wm_pid_ = 0, net_wm_icon_ = 0;
  std::size_t max_request_bytes_ = 0;

  std::optional<std::string> gdk_scale_;
  DesktopScaleAtoms scale_atoms_;
  xcb_atom_t manager_ = 0;  // MANAGER, the root's news of a new settings manager
  xcb_window_t xsettings_owner_ = XCB_WINDOW_NONE;
  bool scale_stale_ = false;  // a source changed: read it again after the events at hand
  ScreenScale desktop_scale_;
  ScreenScale scale_;                     // as the layer was told
  int room_width_ = 0, room_height_ = 0;  // the window's size, as the server last said
  Point offset_;  // the face's top-left in the window: centred where the room is smaller

  xcb_window_t window_ = 0;
  xcb_gcontext_t gc_ = 0;
  std::optional<std::uint32_t> gc_foreground_;
  WindowLayout layout_;
  WindowClient* client_ = nullptr;
  // _NET_WM_ICON's images not sent yet, the smallest first (sharing the layer's pixels).
  std::vector<Bitmap32> icon_;
  bool icon_started_ = false;      // the first image replaced the property; the others append
  std::optional<Point> position_;  // where the frame's outer top-left corner was put
  bool shown_ = false;
  bool mapped_ = false;
  bool window_destroyed_ = false;
  std::vector<Rect> pending_;
  std::map<PictureId, HeldPicture> pictures_;
  PictureId next_picture_ = 1;
  // Pixmaps of ours the server refused or lost: further errors naming them follow from that.
  std::vector<xcb_pixmap_t> failed_pixmaps_;
  // The settings ignored and the kinds of picture error (code, request, minor), each told once.
  ToldOnce told_{*this};

  // How pictures are made on the server for few bytes (remote_pictures/), through these
  // requests (x11_pictures.cpp). The pictures added before the first paint that it does not make
  // at once wait for the paint and are made together.
  remote_pictures::Surface NewSurface(int width, int height, std::uint32_t& request) override;
  void FreeSurface(remote_pictures::Surface surface) override;
  std::uint32_t Fill(remote_pictures::Surface target, const Rect& area, Rgb color) override;
  std::uint32_t Copy(remote_pictures::Surface source, Point from, remote_pictures::Surface target,
                     const Rect& area) override;
  std::uint32_t Put(remote_pictures::Surface target, PictureView pixels, Point at) override;
  // What the unit made of a picture, kept with it.
  static void Take(HeldPicture& held, const remote_pictures::Made& made);
  void SendWaitingPictures();
  // The drawing of a paint that comes before the pictures are sent: a fill (picture 0) or a
  // picture's area, drawn as the paint ends.
  struct HeldDrawing {
    Rect area;
    Rgb color;
    PictureId picture = 0;
    Point at;
  };
  std::vector<HeldDrawing> held_drawing_;
  bool FinishPaint();
  // An error about the tiles: the pictures made from them are sent whole from then on.
  bool OnTilesLost(const xcb_generic_error_t& error, bool names_drawable);
  remote_pictures::RemotePictures remote_{*this, [] { return std::make_unique<Scratch>(); }};
  bool pictures_sent_ = false;  // the waiting pictures went at the first paint

  // The questions about the primary monitor. They are asked with the others at start and read
  // when the layer asks, then asked anew for each later time.
  struct ScreenQuestion {
    bool randr = false, xinerama = false;
    xcb_randr_query_version_cookie_t version{};
    xcb_randr_get_monitors_cookie_t monitors{};
    xcb_xinerama_is_active_cookie_t active{};
    xcb_xinerama_query_screens_cookie_t screens{};
  };
  void AskPrimaryScreen();
  void DiscardScreenQuestion();
  std::optional<ScreenQuestion> screen_question_;
  // The window's requests, checked once its map has gone out: (cookie, what it makes).
  std::vector<std::pair<xcb_void_cookie_t, const char*>> unchecked_;

  // The link, timed by the replies to markers around what is written (see link_meter.h).
  // Paints and the icon's images wait while bytes of ours are in flight.
  bool face_shown_ = false;  // a paint of the mapped window has gone out
  LinkMeter meter_;
  // The marker of the exchange in flight.
  std::optional<xcb_get_input_focus_cookie_t> marker_;
  std::uint64_t written_before_ = 0;  // what the connection had written when the write began
  std::int64_t begun_ns_ = 0;         // and when
  // A write to be timed is begun, then ended by its marker and flushed.
  void BeginTimed();
  void EndTimed();
  void SendMarker();
  // Reads the marker's reply if it has come, and says whether it had.
  bool ReadMarker();
  static std::int64_t NowNs();
  // What the connection had written when the last exchange ended.
  std::uint64_t written_after_ = 0;
  // Whether the link was seen to be slow: the work only such a link needs (pictures at scales
  // not whole made from tiles) is done only then. The meter knows it from the connection's
  // set-up on, so already at the first paint.
  bool LinkSeenSlow() const { return meter_.BytesPerSecond() && !meter_.Fast(); }
};

}  // namespace x11
