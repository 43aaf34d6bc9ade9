// The clock window built from its embedded description, on the null window system.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/errors.h"
#include "platform/formats/component_stream.h"
#include "platform/null/null_backend.h"
#include "platform/resource_list.h"
#include "test_clock.h"
#include "zegar/zegar.h"

namespace {

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    Application->Initialize();
    backend = TheNullBackend();
  }
  void TearDown() override {
    Application->Finalize();
    Okno = nullptr;
  }

  // The face as it should look: black ground, the strip's digits and the colon picture.
  Bitmap32 Face(int h, int m, int s) const {
    Bitmap32 face(780, 149);
    const int digits[6] = {h / 10, h % 10, m / 10, m % 10, s / 10, s % 10};
    const int lefts[6] = {20, 120, 291, 391, 562, 662};
    for (int i = 0; i < 6; ++i) {
      TBitmap digit;
      Okno->Cyfry->GetBitmap(digits[i], &digit);
      face.Blit(digit.Pixels(), lefts[i], 0);
    }
    const Bitmap32& colon = Okno->Kropki1->Picture()->Graphic()->Pixels();
    face.Blit(colon, 220, 0);
    face.Blit(colon, 491, 0);
    return face;
  }

  // The whole client area as the window system would be given it.
  static Bitmap32 Painted() {
    Bitmap32 client(780, 149);
    Okno->PaintArea({0, 0, 780, 149}, client);
    return client;
  }

  NullBackend* backend = nullptr;
};

TEST_F(Window, BuildsFromItsDescriptionAndShowsTheStartTime) {
  SetTestNow(EncodeDateTime(2026, 12, 15, 7, 5, 3, 0));
  Application->CreateForm(Okno);
  ASSERT_NE(Okno, nullptr);
  EXPECT_EQ(Application->MainForm(), Okno);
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
  EXPECT_TRUE(backend->layout.screen_center);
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
  SetTestNow(EncodeDateTime(2026, 12, 15, 9, 59, 58, 0));
  Application->CreateForm(Okno);
  const int timer = backend->timers.begin()->first;

  backend->invalidated.clear();
  backend->Tick(timer);
  EXPECT_EQ(backend->invalidated, (std::vector<TRect>{{662, 0, 762, 149}}));
  EXPECT_EQ(Painted(), Face(9, 59, 59));
  // Painting just that rectangle gives the same pixels as that part of the whole.
  Bitmap32 cell(100, 149), expected(100, 149);
  Okno->PaintArea({662, 0, 762, 149}, cell);
  expected.Blit(Face(9, 59, 59), -662, 0);
  EXPECT_EQ(cell, expected);

  backend->invalidated.clear();
  backend->Tick(timer);
  EXPECT_EQ(backend->invalidated.size(), 6u);
  EXPECT_EQ(Painted(), Face(10, 0, 0));
}

TEST_F(Window, RunShowsTheWindowAndReturnsWhenItIsClosed) {
  SetTestNow(EncodeDateTime(2026, 12, 15, 23, 59, 58, 0));
  Application->CreateForm(Okno);
  backend->script = [](NullBackend& b) {
    b.Tick(b.timers.begin()->first, 3);
    b.client->CloseRequested();
  };
  Application->Run();
  EXPECT_TRUE(backend->shown);
  EXPECT_TRUE(backend->quit);
  EXPECT_EQ(Painted(), Face(0, 0, 1));
}

TEST_F(Window, NoTimerStopsStartUp) {
  backend->refuse_timers = true;
  try {
    Application->CreateForm(Okno);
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
  const TLResource* resource = LazarusResources().Find("TOkno");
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
    TOkno* form = Application->Create<TOkno>();
    try {
      form->Load(bytes);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const PlatformError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.name;
    }
  }
}

}  // namespace
