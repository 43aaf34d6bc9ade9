// The clock window built from its embedded description, on the null window system.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/components/application.h"
#include "platform/components/resource_list.h"
#include "platform/errors.h"
#include "platform/formats/component_stream.h"
#include "platform/formats/component_stream_writer.h"
#include "platform/null/null_backend.h"
#include "resources/embedded.h"
#include "test_clock.h"
#include "tests/expected_face.h"
#include "tests/support/resample_picture.h"
#include "zegar/zegar.h"

namespace {

class Window : public ::testing::Test {
 protected:
  Window() { resources.Add("TOkno", "FORMDATA", {embedded::WindowDescription()}); }
  void SetUp() override { Application.Initialize(); }
  void TearDown() override {
    Application.Finalize();
    Okno = nullptr;
  }
  void Start(int h, int m, int s) {
    clock.now = EncodeDateTime(2026, 12, 15, h, m, s, 0);
    Application.CreateForm(Okno);
  }

  // The face as it should look.
  Bitmap32 Face(int h, int m, int s) const { return ExpectedFace(*Okno, h, m, s); }

  // One tick of the timer a second after the last: the clock moves on with it.
  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      clock.Advance(1);
      backend->Tick(backend->timers.begin()->first);
    }
  }

  // The whole client area, painted as an expose would.
  Bitmap32 Painted() {
    backend->Paint({0, 0, 780, 149});
    return backend->screen;
  }

  TLResourceList resources;
  FixedClock clock;
  NullBackend* backend = nullptr;
  TApplication Application{resources, clock, [this] {
                             auto made = std::make_unique<NullBackend>();
                             backend = made.get();
                             return made;
                           }};
};

TEST_F(Window, BuildsFromItsDescriptionAndShowsTheStartTime) {
  Start(7, 5, 3);
  ASSERT_NE(Okno, nullptr);
  EXPECT_EQ(Application.MainForm(), Okno);
  EXPECT_EQ(Okno->Name(), "Okno");

  const std::pair<TComponent*, const char*> members[] = {{Okno->Kropki1, "Kropki1"},
                                                         {Okno->Kropki2, "Kropki2"},
                                                         {Okno->Cyfry, "Cyfry"},
                                                         {Okno->Cyfra10godz, "Cyfra10godz"},
                                                         {Okno->Cyfra01godz, "Cyfra01godz"},
                                                         {Okno->Cyfra10min, "Cyfra10min"},
                                                         {Okno->Cyfra01min, "Cyfra01min"},
                                                         {Okno->Cyfra10sek, "Cyfra10sek"},
                                                         {Okno->Cyfra01sek, "Cyfra01sek"},
                                                         {Okno->Timer1, "Timer1"}};
  for (auto [member, name] : members) {
    ASSERT_NE(member, nullptr) << name;
    EXPECT_EQ(member->Name(), name);
    EXPECT_EQ(member->Owner(), Okno);
  }

  EXPECT_EQ(backend->layout.caption, "Zegar cyfrowy");
  EXPECT_EQ(backend->layout.client_width, 780);
  EXPECT_EQ(backend->layout.client_height, 149);
  EXPECT_EQ(backend->layout.color, (Rgb{0, 0, 0}));
  EXPECT_TRUE(backend->layout.dialog_frame);
  EXPECT_FALSE(backend->shown);

  // The window exists and the timer runs before FormCreate paints the digits.
  ASSERT_GE(backend->log.size(), 4u);
  EXPECT_EQ(std::vector(backend->log.begin(), backend->log.begin() + 3),
            (std::vector<std::string>{"window", "paint", "timer"}));
  for (std::size_t i = 3; i < backend->log.size(); ++i) EXPECT_EQ(backend->log[i], "paint");
  ASSERT_EQ(backend->timers.size(), 1u);
  EXPECT_EQ(backend->timers.begin()->second.interval_ms, 1000);

  for (TImage* colon : {Okno->Kropki1, Okno->Kropki2}) {
    EXPECT_EQ(colon->Width, 71);
    EXPECT_EQ(colon->Height, 150);
  }
  EXPECT_EQ(Okno->Kropki1->Picture()->Graphic()->Pixels(),
            Okno->Kropki2->Picture()->Graphic()->Pixels());
  EXPECT_EQ(Painted(), Face(7, 5, 3));
}

TEST_F(Window, ATickRepaintsOnlyTheCellsThatChanged) {
  Start(9, 59, 58);

  backend->invalidated.clear();
  Tick();
  EXPECT_EQ(backend->invalidated, (std::vector<Rect>{{662, 0, 762, 149}}));
  EXPECT_EQ(Painted(), Face(9, 59, 59));

  backend->invalidated.clear();
  Tick();
  EXPECT_EQ(backend->invalidated.size(), 6u);
  EXPECT_EQ(Painted(), Face(10, 0, 0));
}

TEST_F(Window, ATickAfterAStepOfTheClockShowsTheClocksTime) {
  Start(12, 34, 56);
  clock.Advance(1 - 600);  // the clock was set back ten minutes
  backend->invalidated.clear();
  backend->Tick(backend->timers.begin()->first);
  // The tens of minutes, then the units of seconds: each changed cell once, left to right.
  EXPECT_EQ(backend->invalidated, (std::vector<Rect>{{291, 0, 391, 149}, {662, 0, 762, 149}}));
  EXPECT_EQ(Painted(), Face(12, 24, 57));
}

TEST_F(Window, RunShowsTheWindowAndReturnsWhenItIsClosed) {
  Start(23, 59, 58);
  backend->script = [this](NullBackend& b) {
    Tick(3);
    b.client->CloseRequested();
  };
  Application.Run();
  EXPECT_TRUE(backend->shown);
  EXPECT_TRUE(backend->quit);
  EXPECT_EQ(Painted(), Face(0, 0, 1));
}

TEST_F(Window, NoTimerStopsStartUp) {
  backend->refuse_timers = true;
  try {
    Application.CreateForm(Okno);
    FAIL() << "started without a timer";
  } catch (const OutOfResources& e) {
    EXPECT_STREQ(e.what(), "No timers available");
  }
}

struct BadDescription {
  const char* name;
  std::function<void(ComponentRecord&)> change;
  const char* error;
};

ComponentRecord& Child(ComponentRecord& root, const char* name) {
  for (ComponentRecord& c : root.children)
    if (c.name == name) return c;
  throw std::logic_error(name);
}

TEST_F(Window, AMalformedDescriptionStopsStartUpNamingWhatIsWrong) {
  const TLResource* resource = resources.Find("TOkno");
  ASSERT_NE(resource, nullptr);
  EXPECT_EQ(resource->ValueType, "FORMDATA");
  const ComponentRecord good = ReadComponentStream(resource->Value);

  const BadDescription cases[] = {
      {"unknown class", [](ComponentRecord& r) { Child(r, "Cyfra10godz").class_name = "TLabel"; },
       "Unknown class TLabel of component Cyfra10godz"},
      {"unknown component", [](ComponentRecord& r) { Child(r, "Kropki2").name = "Kropki3"; },
       "TOkno has no member Kropki3"},
      {"unknown property",
       [](ComponentRecord& r) {
         Child(r, "Cyfra01sek").properties.push_back({"Stretch", true});
       },
       "Unknown property Stretch of Cyfra01sek (TImage)"},
      {"unknown form property",
       [](ComponentRecord& r) {
         r.properties.push_back({"Foo", 1});
       },
       "Unknown property Foo of Okno (TOkno)"},
      {"unknown handler",
       [](ComponentRecord& r) { Child(r, "Timer1").properties[0].value = Identifier{"Tick"}; },
       "TOkno has no handler Tick for OnTimer of Timer1"},
      {"member of another class",
       [](ComponentRecord& r) { Child(r, "Cyfry").class_name = "TTimer"; },
       "Unknown property Height of Cyfry (TTimer)"},
      {"image where the list belongs",
       [](ComponentRecord& r) {
         ComponentRecord& c = Child(r, "Cyfry");
         c = {"TImage", "Cyfry", {}, {}};
       },
       "Member Cyfry of TOkno does not hold a TImage"},
      {"wrong value type", [](ComponentRecord& r) { r.properties[0].value = std::string("170"); },
       "Property Left of Okno (TOkno): expected an integer"},
      {"unknown enumeration value",
       [](ComponentRecord& r) { r.properties[5].value = Identifier{"bsWobbly"}; },
       "Property BorderStyle of Okno (TOkno): unknown value bsWobbly"},
      {"another form's description", [](ComponentRecord& r) { r.class_name = "TForm1"; },
       "The description is of class TForm1, not TOkno"},
      {"window too small", [](ComponentRecord& r) { r.properties[7].value = 0; },
       "Window size 780 x 0 is out of range"},
      {"window too wide", [](ComponentRecord& r) { r.properties[8].value = 32768; },
       "Window size 32768 x 149 is out of range"},
      {"nested components",
       [](ComponentRecord& r) {
         Child(r, "Cyfra10min").children.push_back({"TImage", "X", {}, {}});
       },
       "Component Cyfra10min may not own components"},
  };
  for (const BadDescription& c : cases) {
    ComponentRecord bad = good;
    c.change(bad);
    const std::vector<std::uint8_t> bytes = WriteComponentStream(bad);
    TOkno* form = Application.Create<TOkno>();
    form->UseWindowSystem(Application.WindowSystem(), false);
    try {
      form->Load(bytes);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const PlatformError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.name;
    }
  }
}

TEST_F(Window, PaintsByCopiesOfPicturesTheWindowSystemHoldsOnce) {
  Start(12, 34, 56);
  EXPECT_EQ(backend->pictures_added, 10u) << "the strip's digits, handed over with the window";
  backend->PaintInvalidated();
  EXPECT_EQ(backend->screen, Face(12, 34, 56));
  // The first paint: a copy per cell, the ground only where no picture covers it.
  ASSERT_EQ(backend->draws.size(), 8u);
  EXPECT_EQ(backend->draws[6].picture, backend->draws[7].picture) << "both colons, one picture";
  EXPECT_EQ(backend->fills, 2u) << "the black bands at both ends";

  // A steady tick: one copy of a picture held already, nothing filled, nothing sent again.
  for (int i = 0; i < 10; ++i) {  // every digit has been shown by then
    Tick();
    backend->PaintInvalidated();
  }
  const std::size_t added = backend->pictures_added;
  EXPECT_EQ(added, 11u);
  for (int i = 0; i < 3600; ++i) {
    backend->draws.clear();
    backend->fills = 0;
    Tick();
    backend->PaintInvalidated();
    ASSERT_LE(backend->draws.size(), 6u);
    if (i % 10 != 3) {
      ASSERT_EQ(backend->draws.size(), 1u) << "tick " << i;
    }
    ASSERT_EQ(backend->fills, 0u);
  }
  EXPECT_EQ(backend->pictures_added, added);
  EXPECT_LE(backend->pictures.size(), 11u) << "at most the ten digits and the colon";
  EXPECT_EQ(backend->screen, Face(13, 35, 6));
  EXPECT_EQ(Painted(), Face(13, 35, 6)) << "an expose is served from the pictures held";
}

TEST_F(Window, APictureNothingHoldsAnyMoreIsReleased) {
  Start(12, 34, 56);
  backend->PaintInvalidated();
  const std::size_t held = backend->pictures.size();

  Bitmap32 own(100, 150);
  own.Fill({1, 2, 3});
  Okno->Cyfra01sek->Picture()->Bitmap()->Assign(own);
  own = Bitmap32();
  backend->PaintInvalidated();
  EXPECT_EQ(backend->pictures.size(), held + 1);

  // The cell shows a digit again: its own picture is held nowhere else, so it goes; the
  // digits stay, since the strip keeps them.
  Okno->Cyfry->GetBitmap(4, Okno->Cyfra01sek->Picture()->Bitmap());
  backend->PaintInvalidated();
  EXPECT_EQ(backend->pictures.size(), held);
  EXPECT_EQ(backend->screen, Face(12, 34, 54));
}

// A cell that goes while it shows a picture of its own gives that picture back: the window
// system does not keep it once the area is painted again.
TEST_F(Window, ACellDestroyedWhileShownGivesItsPictureBack) {
  Start(12, 34, 56);
  backend->PaintInvalidated();
  const std::size_t held = backend->pictures.size();

  auto cell = std::make_unique<TImage>();
  cell->Left = 0;
  cell->Width = 20;
  cell->Height = 150;
  cell->SetParent(Okno);
  Bitmap32 own(20, 150);
  own.Fill({1, 2, 3});
  cell->Picture()->Bitmap()->Assign(own);
  own = Bitmap32();
  backend->PaintInvalidated();
  ASSERT_EQ(backend->pictures.size(), held + 1);

  cell.reset();
  EXPECT_EQ(Painted(), Face(12, 34, 56));
  EXPECT_EQ(backend->pictures.size(), held);
}

// At another scale the window shows the whole 1x face resampled at once, wherever cells meet,
// and its size is the face's at that scale. A whole scale is the face with each pixel repeated.
// A tick redraws only the changed cell (with the filter's reach around it), from pictures
// resampled once: a second pass over the same times adds none.
TEST_F(Window, AtAnyScaleShowsTheWholeFaceResampledAtOnce) {
  struct Case {
    ScreenScale scale;
    int width, height;
  };
  const Case cases[] = {
      {ScreenScale(2, 1), 1560, 298}, {ScreenScale(3, 2), 1170, 224},  // 223.5 rounds up
      {ScreenScale(5, 4), 975, 186},  {ScreenScale(7, 4), 1365, 261},
      {ScreenScale(3, 1), 2340, 447}, {ScreenScale(53, 65), 636, 121},  // fitted into 636 px
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.scale.Numerator()) + "/" + std::to_string(c.scale.Denominator()));
    Start(12, 34, 58);
    backend->PaintInvalidated();
    backend->SetScale(c.scale);
    backend->PaintInvalidated();
    ASSERT_EQ(backend->screen.Width(), c.width);
    ASSERT_EQ(backend->screen.Height(), c.height);
    const auto expected = [&](int h, int m, int s) {
      const Bitmap32 face = Face(h, m, s);
      if (c.scale.Whole()) {  // told apart from the resampler: each pixel n x n times
        const int n = c.scale.Numerator();
        Bitmap32 repeated(c.width, c.height);
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < c.width; ++x) repeated.SetPixel(x, y, face.GetRgb(x / n, y / n));
        return repeated;
      }
      const Bitmap32 all = ResampleArea(face.View(), {0, 0, 780, 149}, c.scale, 1 << 24).pixels;
      Bitmap32 shown(c.width, c.height);
      shown.Blit(all, 0, 0);
      return shown;
    };
    EXPECT_EQ(backend->screen, expected(12, 34, 58));

    // 12:34:59, then 12:35:00: the units of seconds, then four cells.
    const int reach = FilterReach(c.scale) + 2;
    const Rect units = DeviceRect({662 - reach, 0, 762 + reach, 149}, c.scale);
    backend->invalidated.clear();
    Tick();
    for (const Rect& area : backend->invalidated)
      EXPECT_EQ(area.Intersect(units), area) << "beyond the changed cell";
    backend->PaintInvalidated();
    EXPECT_EQ(backend->screen, expected(12, 34, 59));
    Tick();
    backend->PaintInvalidated();
    EXPECT_EQ(backend->screen, expected(12, 35, 0));

    // Every digit in every cell of the seconds and back: then nothing is resampled again.
    clock.Advance(-62);
    for (int i = 0; i < 62; ++i) {
      Tick();
      backend->PaintInvalidated();
    }
    const std::size_t added = backend->pictures_added;
    clock.Advance(-62);
    for (int i = 0; i < 62; ++i) {
      Tick();
      backend->PaintInvalidated();
    }
    EXPECT_EQ(backend->pictures_added, added) << "a tile resampled twice";
    if (c.scale.Whole()) {
      EXPECT_LE(backend->pictures.size(), 13u)
          << "more than the digits, the colon and the two margins, each held once";
    }
    EXPECT_EQ(backend->screen, expected(12, 35, 0));
    EXPECT_EQ(Painted(), expected(12, 35, 0)) << "an expose is served from the pictures held";
    TearDown();
    SetUp();
  }
}

// Back at 1x the window holds its 1x pictures again, and nothing of the other scale.
TEST_F(Window, BackAtOneTheTilesOfTheOtherScaleAreGone) {
  Start(12, 34, 56);
  backend->PaintInvalidated();
  const std::size_t held = backend->pictures.size();
  backend->SetScale(ScreenScale(3, 2));
  backend->PaintInvalidated();
  EXPECT_GT(backend->pictures_added, held);
  backend->SetScale(ScreenScale());
  backend->PaintInvalidated();
  EXPECT_EQ(backend->screen, Face(12, 34, 56));
  EXPECT_EQ(backend->pictures.size(), held);
}

// The window system lost pictures it has no pixels of: every picture held is given up and
// handed again, and the whole window is painted from them, at whatever scale it is shown.
TEST_F(Window, PicturesLostAreHandedAgainAndTheWholeWindowPainted) {
  for (const ScreenScale scale : {ScreenScale(), ScreenScale(3, 2)}) {
    SCOPED_TRACE(std::to_string(scale.Numerator()) + "/" + std::to_string(scale.Denominator()));
    Start(12, 34, 56);
    backend->SetScale(scale);
    backend->PaintInvalidated();
    const Bitmap32 shown = backend->screen;
    const std::map<PictureId, Bitmap32> lost = backend->pictures;
    backend->screen.Fill({255, 0, 255});
    backend->delivery->Deliver([&] { backend->client->PicturesLost(); });
    backend->PaintInvalidated();
    EXPECT_EQ(backend->screen, shown);
    for (const auto& [id, pixels] : lost) EXPECT_EQ(backend->pictures.count(id), 0u) << id;
    EXPECT_EQ(backend->pictures.size(), lost.size());
    EXPECT_TRUE(backend->errors.empty());
    TearDown();
    SetUp();
  }
}

TEST_F(Window, ShownCentredOnThePrimaryScreenByItsClientSize) {
  struct Case {
    std::optional<Rect> screen;
    std::optional<Point> position;
  };
  const Case cases[] = {
      {Rect{0, 0, 1920, 1080}, Point{570, 465}},
      {Rect{0, 0, 1281, 1025}, Point{250, 438}},      // halves toward zero
      {Rect{1920, 0, 3840, 1080}, Point{2490, 465}},  // a primary monitor on the right
      {Rect{0, 0, 640, 100}, Point{-70, -24}},        // smaller than the window
      {std::nullopt, std::nullopt},                   // the window system places it
  };
  for (const Case& c : cases) {
    Start(12, 0, 0);
    backend->screen_area = c.screen;
    Okno->Show();
    EXPECT_EQ(backend->position, c.position);
    TearDown();
    SetUp();
  }
}

TEST_F(Window, AtAnotherScaleCentredByItsSizeInDevicePixels) {
  Start(12, 0, 0);
  backend->SetScale(ScreenScale(2, 1));
  Okno->Show();
  EXPECT_EQ(backend->position, (Point{(1920 - 1560) / 2, (1080 - 298) / 2}));
}

// Once shown centred, the window is centred again by its new size at each new scale, on the
// primary screen as it is then; before it is shown, a new scale places nothing.
TEST_F(Window, CentredAgainByItsNewSizeAtEachNewScale) {
  Start(12, 0, 0);
  backend->SetScale(ScreenScale(2, 1));
  EXPECT_EQ(backend->position, std::nullopt) << "placed before it was shown";
  backend->SetScale(ScreenScale());
  Okno->Show();
  ASSERT_EQ(backend->position, (Point{570, 465}));
  struct Step {
    std::optional<Rect> screen;
    ScreenScale scale;
    Point position;
  };
  const Step steps[] = {
      {Rect{0, 0, 1920, 1080}, ScreenScale(2, 1), {(1920 - 1560) / 2, (1080 - 298) / 2}},
      // 1170 x 224 (223.5 rounded up), on a primary monitor now on the right.
      {Rect{1920, 0, 3840, 1080}, ScreenScale(3, 2), {1920 + (1920 - 1170) / 2, (1080 - 224) / 2}},
      // Where the window system places windows itself, the window stays where it is.
      {std::nullopt, ScreenScale(), {1920 + (1920 - 1170) / 2, (1080 - 224) / 2}},
      {Rect{0, 0, 1281, 1025}, ScreenScale(), {250, 438}},
  };
  for (const Step& step : steps) {
    backend->screen_area = step.screen;
    backend->SetScale(step.scale);
    EXPECT_EQ(backend->position, step.position)
        << step.scale.Numerator() << "/" << step.scale.Denominator();
  }
}

}  // namespace
