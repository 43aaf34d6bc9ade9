/*
 * Builds the clock window as a tree of records: a root with its properties and, as children, the
 * digit cells, the colon cells, the image list and the timer. The digit strip goes into the image
 * list and the colon picture into both colon cells, while the digit cells get no picture here.
 * Nothing is written out; the caller serialises the result.
 */
#include "resources/window_description.h"

#include <string>

#include "platform/formats/picture_data.h"
#include "platform/formats/picture_data_writer.h"

namespace {

Property Int(const char* name, std::int32_t value) {
  return {name, value};
}
// The Identifier wrapper marks the value as a name, such as bsDialog; plain text such as the
// caption is passed as std::string instead.
Property Ident(const char* name, const char* value) {
  return {name, Identifier{value}};
}

ComponentRecord DigitCell(const char* name, int left) {
  return {"TImage",
          name,
          {Int("Left", left), Int("Height", 150), Int("Top", 0), Int("Width", 100)},
          {}};
}

ComponentRecord ColonCell(const char* name, int left, const Binary& picture) {
  return {"TImage",
          name,
          {Int("Left", left),
           Int("Height", 150),
           Int("Top", 0),
           Int("Width", 71),
           {"AutoSize", true},
           {"Picture.Data", picture}},
          {}};
}

}  // namespace

// The cells sit edge to edge: the hour digits span 20 to 220, the 71-pixel colon reaches 291, and
// the minutes start there. The same steps lead over 491 and 562 to 762, so a changed width means
// moving the cells to its right.
ComponentRecord ClockWindowDescription(std::span<const std::uint8_t> strip,
                                       std::span<const std::uint8_t> colon_png) {
  const Binary colon(WritePictureData("TPortableNetworkGraphic", colon_png));
  return {"TOkno",
          "Okno",
          {Int("Left", 170),
           Int("Height", 149),
           Int("Top", 659),
           Int("Width", 780),
           {"HorzScrollBar.Visible", false},
           Ident("BorderStyle", "bsDialog"),
           {"Caption", std::string("Zegar cyfrowy")},
           Int("ClientHeight", 149),
           Int("ClientWidth", 780),
           Ident("Color", "clBlack"),
           Ident("OnCreate", "FormCreate"),
           Ident("Position", "poScreenCenter"),
           {"LCLVersion", std::string("0.9.30")}},
          {
              DigitCell("Cyfra10godz", 20),
              DigitCell("Cyfra01godz", 120),
              DigitCell("Cyfra10min", 291),
              DigitCell("Cyfra01min", 391),
              DigitCell("Cyfra10sek", 562),
              DigitCell("Cyfra01sek", 662),
              ColonCell("Kropki1", 220, colon),
              ColonCell("Kropki2", 491, colon),
              {"TImageList",
               "Cyfry",
               {Int("Height", 150),
                Int("Width", 100),
                Int("left", 227),
                Int("top", 8),
                {"Bitmap", Binary(std::vector<std::uint8_t>(strip.begin(), strip.end()))}},
               {}},
              {"TTimer",
               "Timer1",
               {Ident("OnTimer", "Timer1Timer"), Int("left", 527), Int("top", 8)},
               {}},
          }};
}
