// The scale an X11 desktop asks for, from GDK_SCALE, XSETTINGS and the resources, and the
// readers of the latter two.
#include "platform/x11/desktop_scale_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "tests/xsettings_blob.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::string_literals;

// XSETTINGS carries Xft/DPI in 1024ths of a dot per inch, so Dpi(192) is 196608, the number the
// message for the negative case shows. The product must fit in 32 bits, which holds for the few
// hundred dpi used here.
constexpr std::int32_t Dpi(std::int32_t dpi) {
  return dpi * 1024;
}

// Ends each message with a newline instead of putting one between them, so no messages give the
// empty string that SourcesCase::ignored defaults to, and a missing, extra or reordered message
// makes the comparison fail.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// Scales count in 120ths, so 120 is 1x and 480 is 4x. An eighth is 15 of these and 12 dpi: 168 dpi
// is 14 eighths, 14 * 15 = 210. Between steps the nearest wins: 100 dpi is 8.33 eighths and stays
// at 120, while 102 is 8.5 and goes up to 9, that is 135. Results outside 1x to 4x are brought to
// the nearer end, as 1 dpi and 1e9 dpi show.
TEST(DesktopScale, DpiSnapsToTheNearestEighthBetweenOneAndFour) {
  const struct {
    double dpi;
    int scale;
  } cases[] = {
      {96, 120},     {100, 120}, {120, 150},   {144, 180},
      {168, 210},    {192, 240}, {288, 360},   {400, 480},  // 4.17 is capped
      {1, 120},      {95, 120},  {101.9, 120}, {102, 135},  // exactly 8.5 eighths: halves round up
      {107.99, 135}, {108, 135}, {384, 480},   {1e9, 480},
  };
  for (const auto& c : cases) {
    // The cast drops the fraction but keeps the cases on their side of the step: 101.9 dpi becomes
    // 104345, still below the 104448 of 102 dpi. It has to be 64 bits wide, as 1e9 dpi is about
    // 1.02e12 of these units.
    const auto dpi_1024ths = static_cast<std::int64_t>(c.dpi * 1024);
    EXPECT_EQ(ScaleFromDpi(dpi_1024ths), c.scale) << c.dpi << " dpi";
  }
}

// One set of sources and the answer expected from it. A source left as nullopt is absent, which
// differs from one that is present but empty: an empty GDK_SCALE earns a message, an absent one
// does not. The case owns its text and bytes, because Find hands on a view of the bytes.
struct SourcesCase {
  const char* name;
  std::optional<std::string> gdk_scale;
  std::optional<Bytes> xsettings;
  std::optional<std::string> resources;
  int scale;
  ScaleSource source;
  const char* ignored = "";  // what the messages say, in order, each followed by a newline
};

// GoogleTest finds this by overload and prints it as the parameter. The suites below pass no name
// generator, so their tests are only numbered, and this is where a failure tells which case it
// was.
void PrintTo(const SourcesCase& c, std::ostream* os) {
  *os << c.name;
}

// Fills in just the sources the case has, leaving the others unset. The span points into the
// case's own bytes, so the case must outlive the call; GoogleTest keeps the parameter alive for
// the whole test.
DesktopScale Find(const SourcesCase& c) {
  DesktopScaleSources sources;
  if (c.gdk_scale) sources.gdk_scale = *c.gdk_scale;
  if (c.xsettings) sources.xsettings = std::span<const std::uint8_t>(*c.xsettings);
  if (c.resources) sources.resource_manager = *c.resources;
  return FindDesktopScale(sources);
}

class Sources : public ::testing::TestWithParam<SourcesCase> {};

// The tables show this order: GDK_SCALE, then Xft/DPI and Gdk/WindowScalingFactor from XSETTINGS,
// then Xft.dpi from the resources, then 1x. A value that is refused leaves a message and lets the
// next source decide; one that is too large leaves a message too, but still decides, capped at 4x.
// The source is checked as well as the scale, since a source asking for 1x and the default both
// give 120.
TEST_P(Sources, GiveTheScaleInOrderOfPrecedence) {
  const SourcesCase& c = GetParam();
  const DesktopScale found = Find(c);
  EXPECT_EQ(found.scale, c.scale);
  EXPECT_EQ(found.source, c.source);
  EXPECT_EQ(Joined(found.ignored), c.ignored);
}

// 144 dpi is 12 eighths, scale 180. The cases that use it to show precedence expect another scale,
// so a 180 there would mean the resources were wrongly consulted.
const std::string k144 = "Xft.dpi:\t144\n";  // a fall-back that shows a source was passed over

// Both byte orders of every XSETTINGS case.
std::vector<SourcesCase> WithBothByteOrders(std::vector<SourcesCase> (*make)(bool msb_first,
                                                                             const char* order)) {
  // The table is built by a function so that it can be made once for each byte order; the order
  // also goes into the case names, which keeps the two halves apart in a failure.
  std::vector<SourcesCase> all = make(false, "lsb");
  for (SourcesCase& c : make(true, "msb")) all.push_back(std::move(c));
  return all;
}

// Only digits count as a number: a sign, a space or a fraction refuses the whole value, while a
// leading zero is accepted. The huge value has more digits than 64 bits can hold and must still be
// capped like 5, not refused as unreadable. The escape byte must appear in the message as the four
// characters \x1B, so that printing it cannot drive a terminal.
INSTANTIATE_TEST_SUITE_P(
    GdkScale, Sources,
    ::testing::Values(
        SourcesCase{"two", "2", std::nullopt, k144, 240, ScaleSource::kGdkScale},
        SourcesCase{"one_over_a_higher_dpi", "1", std::nullopt, "Xft.dpi: 192", 120,
                    ScaleSource::kGdkScale},
        SourcesCase{"leading_zero", "02", std::nullopt, std::nullopt, 240, ScaleSource::kGdkScale},
        SourcesCase{"four", "4", std::nullopt, std::nullopt, 480, ScaleSource::kGdkScale},
        SourcesCase{"five_is_capped", "5", std::nullopt, std::nullopt, 480, ScaleSource::kGdkScale,
                    "GDK_SCALE=\"5\" asks for a scale above 4x, the largest the clock draws; 4x "
                    "used instead\n"},
        SourcesCase{"huge_is_capped", "99999999999999999999999", std::nullopt, std::nullopt, 480,
                    ScaleSource::kGdkScale,
                    "GDK_SCALE=\"99999999999999999999999\" asks for a scale above 4x, the largest "
                    "the clock draws; 4x used instead\n"},
        SourcesCase{"abc", "abc", std::nullopt, k144, 180, ScaleSource::kResourceDpi,
                    "GDK_SCALE=\"abc\" is not a whole number of 1 or more; ignored\n"},
        SourcesCase{"zero", "0", std::nullopt, k144, 180, ScaleSource::kResourceDpi,
                    "GDK_SCALE=\"0\" is not a whole number of 1 or more; ignored\n"},
        SourcesCase{"minus_one", "-1", std::nullopt, k144, 180, ScaleSource::kResourceDpi,
                    "GDK_SCALE=\"-1\" is not a whole number of 1 or more; ignored\n"},
        SourcesCase{"fraction", "2.5", std::nullopt, std::nullopt, 120, ScaleSource::kDefault,
                    "GDK_SCALE=\"2.5\" is not a whole number of 1 or more; ignored\n"},
        SourcesCase{"empty", "", std::nullopt, std::nullopt, 120, ScaleSource::kDefault,
                    "GDK_SCALE=\"\" is not a whole number of 1 or more; ignored\n"},
        SourcesCase{"spaces_and_sign", " +2", std::nullopt, std::nullopt, 120,
                    ScaleSource::kDefault,
                    "GDK_SCALE=\" +2\" is not a whole number of 1 or more; ignored\n"},
        SourcesCase{"control_bytes_are_escaped", "2\x1B[2J", std::nullopt, std::nullopt, 120,
                    ScaleSource::kDefault,
                    "GDK_SCALE=\"2\\x1B[2J\" is not a whole number of 1 or more; ignored\n"},
        SourcesCase{"over_xsettings", "3",
                    XSettingsBlob(false).Integer("Gdk/WindowScalingFactor", 2).Bytes(),
                    std::nullopt, 360, ScaleSource::kGdkScale}));

// Blanks and a carriage return around the name and the value are dropped, but the name must match
// whole and in its exact case. Values may have decimals: 143.9 dpi is 11.99 eighths, so 12 and
// scale 180. The junk case needs its s suffix, since without it the text would end at the embedded
// zero byte, before the Xft.dpi line.
INSTANTIATE_TEST_SUITE_P(
    Resources, Sources,
    ::testing::Values(
        SourcesCase{"nothing_at_all", std::nullopt, std::nullopt, std::nullopt, 120,
                    ScaleSource::kDefault},
        SourcesCase{"no_xft_dpi", std::nullopt, std::nullopt, "Xft.antialias:\t1\n", 120,
                    ScaleSource::kDefault},
        SourcesCase{"as_xrdb_writes_it", std::nullopt, std::nullopt,
                    "Xcursor.size:\t24\nXft.dpi:\t192\nXft.hinting:\t1\n", 240,
                    ScaleSource::kResourceDpi},
        SourcesCase{"spaces_tabs_cr_no_newline", std::nullopt, std::nullopt,
                    " \tXft.dpi \t: \t 168 \r", 210, ScaleSource::kResourceDpi},
        SourcesCase{"decimal", std::nullopt, std::nullopt, "Xft.dpi: 143.9", 180,
                    ScaleSource::kResourceDpi},
        SourcesCase{"stray_100_stays_one", std::nullopt, std::nullopt, "Xft.dpi: 100", 120,
                    ScaleSource::kResourceDpi},
        SourcesCase{"below_96_is_one", std::nullopt, std::nullopt, "Xft.dpi: 72", 120,
                    ScaleSource::kResourceDpi},
        SourcesCase{"comment_is_skipped", std::nullopt, std::nullopt, "! Xft.dpi: 192\n", 120,
                    ScaleSource::kDefault},
        SourcesCase{"last_line_wins", std::nullopt, std::nullopt, "Xft.dpi: 96\nXft.dpi: 192\n",
                    240, ScaleSource::kResourceDpi},
        SourcesCase{"other_names_are_not_it", std::nullopt, std::nullopt,
                    "Xft.dpix: 192\nxft.dpi: 192\nMy.Xft.dpi: 192\n", 120, ScaleSource::kDefault},
        SourcesCase{"junk_around_it", std::nullopt, std::nullopt,
                    "\x01\x02\xFF:::\n\n:\nno colon\n\0\nXft.dpi:\t120\n"s, 150,
                    ScaleSource::kResourceDpi},
        SourcesCase{"not_a_number", std::nullopt, std::nullopt, "Xft.dpi: abc\n", 120,
                    ScaleSource::kDefault, "Xft.dpi \"abc\" is not a positive number; ignored\n"},
        SourcesCase{"with_a_unit", std::nullopt, std::nullopt, "Xft.dpi: 192dpi\n", 120,
                    ScaleSource::kDefault,
                    "Xft.dpi \"192dpi\" is not a positive number; ignored\n"},
        SourcesCase{"zero", std::nullopt, std::nullopt, "Xft.dpi: 0\n", 120, ScaleSource::kDefault,
                    "Xft.dpi \"0\" is not a positive number; ignored\n"},
        SourcesCase{"negative", std::nullopt, std::nullopt, "Xft.dpi: -192\n", 120,
                    ScaleSource::kDefault, "Xft.dpi \"-192\" is not a positive number; ignored\n"},
        SourcesCase{"empty", std::nullopt, std::nullopt, "Xft.dpi:\n", 120, ScaleSource::kDefault,
                    "Xft.dpi \"\" is not a positive number; ignored\n"},
        // 390 is the first dpi that snaps above 4x; 389 snaps to it.
        SourcesCase{"just_below_the_largest", std::nullopt, std::nullopt, "Xft.dpi: 389\n", 480,
                    ScaleSource::kResourceDpi},
        SourcesCase{
            "just_above_the_largest", std::nullopt, std::nullopt, "Xft.dpi: 390\n", 480,
            ScaleSource::kResourceDpi,
            "Xft.dpi \"390\" asks for a scale above 4x, the largest the clock draws; 4x used "
            "instead\n"},
        SourcesCase{"huge", std::nullopt, std::nullopt, "Xft.dpi: 99999999999999999999\n", 480,
                    ScaleSource::kResourceDpi,
                    "Xft.dpi \"99999999999999999999\" asks for a scale above 4x, the largest the "
                    "clock draws; 4x used instead\n"}));

// The expected results and byte positions are the same in both byte orders. A single bad setting
// is passed over by itself, but a malformed property is dropped whole. An Xft/DPI of -1 stands for
// no value set, so it falls through without a message, unlike 0 and other negative numbers.
std::vector<SourcesCase> XSettingsCases(bool msb, const char* order) {
  const auto named = [order](const char* name) {
    // Static, because the returned cases outlive this call. A deque leaves its elements in place
    // when it grows at the end; a vector would move them, and the pointers to short names, stored
    // inside the string objects, would dangle.
    static std::deque<std::string> names;  // the cases keep pointers to these
    names.push_back(std::string(order) + "_" + name);
    return names.back().c_str();
  };
  using B = XSettingsBlob;
  return {
      {named("xft_dpi"), std::nullopt, B(msb).Integer("Xft/DPI", Dpi(192)).Bytes(), k144, 240,
       ScaleSource::kXsettingsDpi},
      {named("xft_dpi_among_others"), std::nullopt,
       B(msb)
           .String("Net/ThemeName", "Adwaita")  // 7 bytes: padding to skip
           .Colour("Gtk/Color")
           .Integer("Xft/Antialias", 1)
           .Integer("Xft/DPI", Dpi(144))
           .String("Gtk/FontName", "Cantarell 11")
           .Bytes(),
       std::nullopt, 180, ScaleSource::kXsettingsDpi},
      {named("xft_dpi_100_stays_one"), std::nullopt, B(msb).Integer("Xft/DPI", Dpi(100)).Bytes(),
       k144, 120, ScaleSource::kXsettingsDpi},
      {named("window_scaling_factor"), std::nullopt,
       B(msb).Integer("Gdk/WindowScalingFactor", 2).Bytes(), std::nullopt, 240,
       ScaleSource::kWindowScalingFactor},
      // GNOME at 200 % with large text: the dpi, which text and Qt follow, over the factor.
      {named("xft_dpi_over_window_scaling_factor"), std::nullopt,
       B(msb).Integer("Xft/DPI", Dpi(288)).Integer("Gdk/WindowScalingFactor", 2).Bytes(),
       std::nullopt, 360, ScaleSource::kXsettingsDpi},
      {named("xft_dpi_over_a_factor_of_one"), std::nullopt,
       B(msb).Integer("Gdk/WindowScalingFactor", 1).Integer("Xft/DPI", Dpi(192)).Bytes(),
       std::nullopt, 240, ScaleSource::kXsettingsDpi},
      {named("window_scaling_factor_zero"), std::nullopt,
       B(msb).Integer("Gdk/WindowScalingFactor", 0).Bytes(), std::nullopt, 120,
       ScaleSource::kDefault, "XSETTINGS Gdk/WindowScalingFactor 0 is not 1 or more; ignored\n"},
      {named("xsettings_over_resources"), std::nullopt, B(msb).Integer("Xft/DPI", Dpi(120)).Bytes(),
       k144, 150, ScaleSource::kXsettingsDpi},
      {named("no_scale_settings_fall_to_resources"), std::nullopt,
       B(msb).Integer("Xft/Hinting", 1).Bytes(), k144, 180, ScaleSource::kResourceDpi},
      {named("no_settings"), std::nullopt, B(msb).Bytes(), k144, 180, ScaleSource::kResourceDpi},
      {named("xft_dpi_minus_one_is_the_default"), std::nullopt,
       B(msb).Integer("Xft/DPI", -1).Bytes(), k144, 180, ScaleSource::kResourceDpi},
      {named("xft_dpi_zero"), std::nullopt, B(msb).Integer("Xft/DPI", 0).Bytes(), k144, 180,
       ScaleSource::kResourceDpi, "XSETTINGS Xft/DPI 0 is not positive; ignored\n"},
      {named("xft_dpi_negative"), std::nullopt, B(msb).Integer("Xft/DPI", -Dpi(192)).Bytes(),
       std::nullopt, 120, ScaleSource::kDefault,
       "XSETTINGS Xft/DPI -196608 is not positive; ignored\n"},
      {named("xft_dpi_huge"), std::nullopt, B(msb).Integer("Xft/DPI", INT32_MAX).Bytes(),
       std::nullopt, 480, ScaleSource::kXsettingsDpi,
       "XSETTINGS Xft/DPI 2147483647 asks for a scale above 4x, the largest the clock draws; 4x "
       "used instead\n"},
      {named("window_scaling_factor_huge"), std::nullopt,
       B(msb).Integer("Gdk/WindowScalingFactor", INT32_MAX).Bytes(), std::nullopt, 480,
       ScaleSource::kWindowScalingFactor,
       "XSETTINGS Gdk/WindowScalingFactor 2147483647 asks for a scale above 4x, the largest the "
       "clock draws; 4x used instead\n"},
      {named("xft_dpi_as_a_string"), std::nullopt, B(msb).String("Xft/DPI", "196608").Bytes(), k144,
       180, ScaleSource::kResourceDpi, "XSETTINGS Xft/DPI is a string, not an integer; ignored\n"},
      {named("factor_as_a_colour"), std::nullopt, B(msb).Colour("Gdk/WindowScalingFactor").Bytes(),
       k144, 180, ScaleSource::kResourceDpi,
       "XSETTINGS Gdk/WindowScalingFactor is a colour, not an integer; ignored\n"},
      {named("string_length_past_the_end"), std::nullopt,
       [&] {
         Bytes b = B(msb).String("Net/ThemeName", "Adwaita").Integer("Xft/DPI", Dpi(192)).Bytes();
         // The setting starts at byte 12, its name at 16 takes 13 bytes padded to 16, and a 4-byte
         // serial follows, so the length lies in bytes 36 to 39 and the text starts at 40. The top
         // byte comes first in MSB order and last in LSB order. The length becomes 0x7F000007, and
         // the intact Xft/DPI after it must not be used: 180 is expected, not 240.
         b[msb ? 36 : 39] = 0x7F;  // the top byte of the string's length
         return b;
       }(),
       k144, 180, ScaleSource::kResourceDpi,
       "XSETTINGS: truncated string value at byte 40; ignored\n"},
      {named("a_count_that_cannot_fit"), std::nullopt,
       B(msb).Integer("Xft/DPI", Dpi(192)).Bytes(0xFFFFFFFF), k144, 180, ScaleSource::kResourceDpi,
       "XSETTINGS: 4294967295 settings cannot fit in the 20 bytes left; ignored\n"},
  };
}

// The three instantiations share the Sources suite, so each needs a prefix of its own.
INSTANTIATE_TEST_SUITE_P(XSettings, Sources,
                         ::testing::ValuesIn(WithBothByteOrders(XSettingsCases)));

// Cut short anywhere, the property is refused with a message and the next source is used.
TEST(XSettingsReader, RefusesThePropertyCutAtEveryLength) {
  for (bool msb : {false, true}) {
    // One setting of each type, so that the cuts fall inside the fields of all three.
    const Bytes whole = XSettingsBlob(msb)
                            .String("Net/ThemeName", "Adwaita")
                            .Colour("Gtk/Color")
                            .Integer("Xft/DPI", Dpi(192))
                            .Bytes();
    // The uncut property has to be readable, or the refusals below would prove nothing about the
    // cuts.
    ASSERT_EQ(ReadXSettingsScale(whole).xft_dpi, Dpi(192));
    // 120 dpi is scale 150, which neither the property (240) nor the default (120) could give.
    const std::string resources = "Xft.dpi: 120";
    // Starts at 0, so an empty property must be refused too, not taken as one without settings,
    // and stops one byte short of the whole.
    for (std::size_t size = 0; size < whole.size(); ++size) {
      const std::span<const std::uint8_t> cut(whole.data(), size);
      try {
        ReadXSettingsScale(cut);
        // Reached only when nothing was thrown. It does not end the test, so the remaining lengths
        // are still tried.
        ADD_FAILURE() << "read " << size << " of " << whole.size() << " bytes";
      } catch (const FormatError& e) {
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix.
        EXPECT_EQ(std::string(e.what()).rfind("XSETTINGS: ", 0), 0u) << e.what();
      }
      // The same cut through the whole search: the error must not escape from it but become
      // exactly one message, even though two settings are looked for in the property.
      const DesktopScale found = FindDesktopScale({std::nullopt, cut, resources});
      EXPECT_EQ(found.scale, 150) << size;
      EXPECT_EQ(found.ignored.size(), 1u) << size;
    }
  }
}

// Each case spoils one field of a well-formed property and compares the full message, including
// the byte position, which is where the unreadable part starts.
TEST(XSettingsReader, RefusesWhatItCannotRead) {
  const struct {
    const char* name;
    Bytes bytes;
    const char* message;
  } cases[] = {
      {"byte_order_2",
       [] {
         Bytes b = XSettingsBlob(false).Integer("Xft/DPI", Dpi(192)).Bytes();
         // Byte 0 gives the byte order, on which the reading of every later number depends.
         b[0] = 2;
         return b;
       }(),
       "XSETTINGS: byte order 2 is neither 0 (LSB first) nor 1 (MSB first)"},
      {"unknown_type",
       [] {
         Bytes b = XSettingsBlob(false).Integer("Xft/DPI", Dpi(192)).Bytes();
         // The header takes 12 bytes, so this is the type of the first setting.
         b[12] = 3;
         return b;
       }(),
       "XSETTINGS: setting 0 at byte 12 has unknown type 3"},
      {"name_length_past_the_end",
       [] {
         Bytes b = XSettingsBlob(true).Integer("Xft/DPI", Dpi(192)).Bytes();
         // The name's length follows the type and one byte of padding. Now 65535, it runs far past
         // the end of the name that starts at byte 16.
         b[14] = 0xFF, b[15] = 0xFF;
         return b;
       }(),
       "XSETTINGS: truncated setting name at byte 16"},
      {"string_length_of_4_gib",
       [] {
         Bytes b = XSettingsBlob(false).String("Gtk/FontName", "Cantarell").Bytes();
         // The 12-byte name from byte 16 needs no padding and the serial follows at 28, so the
         // length is at 32. Rounding 0xFFFFFFFF up to a multiple of four in 32 bits would wrap to
         // 0 and slip past a check of the bounds.
         for (std::size_t i = 32; i < 36; ++i) b[i] = 0xFF;
         return b;
       }(),
       "XSETTINGS: truncated string value at byte 36"},
  };
  for (const auto& c : cases) {
    try {
      ReadXSettingsScale(c.bytes);
      ADD_FAILURE() << c.name << " was read";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
}

TEST(XSettingsReader, LeavesBytesAfterTheLastSettingAlone) {
  Bytes b = XSettingsBlob(true).Integer("Xft/DPI", Dpi(168)).Bytes();
  // The reader goes by the count in the header, so it must neither take these three bytes for the
  // start of another setting nor refuse the property for them.
  b.insert(b.end(), {0xDE, 0xAD, 0xBE});
  EXPECT_EQ(ReadXSettingsScale(b).xft_dpi, Dpi(168));
}

}  // namespace
