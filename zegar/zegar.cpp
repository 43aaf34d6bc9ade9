#include "zegar/zegar.h"

TOkno* Okno = nullptr;

void TOkno::FormCreate(TObject* /*Sender*/) {
  czas = Now();
  godziny = HourOf(czas);
  minuty = MinuteOf(czas);
  sekundy = SecondOf(czas);
  Cyfry->GetBitmap(godziny / 10, Cyfra10godz->Picture()->Bitmap());
  Cyfry->GetBitmap(godziny % 10, Cyfra01godz->Picture()->Bitmap());
  Cyfry->GetBitmap(minuty / 10, Cyfra10min->Picture()->Bitmap());
  Cyfry->GetBitmap(minuty % 10, Cyfra01min->Picture()->Bitmap());
  Cyfry->GetBitmap(sekundy / 10, Cyfra10sek->Picture()->Bitmap());
  Cyfry->GetBitmap(sekundy % 10, Cyfra01sek->Picture()->Bitmap());
}

// Each tick shows the local clock's time. On an ordinary tick that is the count advanced by one
// second; it also follows a change of daylight-saving time or of time zone, a step of the system
// clock and a tick lost or doubled. The new time is compared with the one shown, so that each
// changed cell is drawn once, with its final digit: hours before minutes before seconds, units
// before tens, the order in which a second's advance carries.
void TOkno::Timer1Timer(TObject* /*Sender*/) {
  const std::int32_t shown[3] = {godziny, minuty, sekundy};
  czas = Now();
  godziny = HourOf(czas);
  minuty = MinuteOf(czas);
  sekundy = SecondOf(czas);
  const std::int32_t now[3] = {godziny, minuty, sekundy};
  TImage* const units[3] = {Cyfra01godz, Cyfra01min, Cyfra01sek};
  TImage* const tens[3] = {Cyfra10godz, Cyfra10min, Cyfra10sek};
  for (int i = 0; i < 3; ++i) {
    if (now[i] % 10 != shown[i] % 10) Cyfry->GetBitmap(now[i] % 10, units[i]->Picture()->Bitmap());
    if (now[i] / 10 != shown[i] / 10) Cyfry->GetBitmap(now[i] / 10, tens[i]->Picture()->Bitmap());
  }
}

TPublishedTable TOkno::Published() const {
  static constexpr TPublishedField kFields[] = {
      ::Published<&TOkno::Kropki1>("Kropki1"),
      ::Published<&TOkno::Kropki2>("Kropki2"),
      ::Published<&TOkno::Cyfry>("Cyfry"),
      ::Published<&TOkno::Cyfra10godz>("Cyfra10godz"),
      ::Published<&TOkno::Cyfra01godz>("Cyfra01godz"),
      ::Published<&TOkno::Cyfra10min>("Cyfra10min"),
      ::Published<&TOkno::Cyfra01min>("Cyfra01min"),
      ::Published<&TOkno::Cyfra10sek>("Cyfra10sek"),
      ::Published<&TOkno::Cyfra01sek>("Cyfra01sek"),
      ::Published<&TOkno::Timer1>("Timer1"),
  };
  static constexpr TPublishedMethod kMethods[] = {
      PublishedHandler<&TOkno::FormCreate>("FormCreate"),
      PublishedHandler<&TOkno::Timer1Timer>("Timer1Timer"),
  };
  return {"TOkno", kFields, kMethods};
}
