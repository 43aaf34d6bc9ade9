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

void TOkno::Timer1Timer(TObject* /*Sender*/) {
  sekundy = sekundy + 1;
  if (sekundy > 59) {
    sekundy = 0;
    minuty = minuty + 1;
    if (minuty > 59) {
      minuty = 0;
      godziny = godziny + 1;
      if (godziny > 23) godziny = 0;
      Cyfry->GetBitmap(godziny % 10, Cyfra01godz->Picture()->Bitmap());
      if (godziny % 10 == 0) Cyfry->GetBitmap(godziny / 10, Cyfra10godz->Picture()->Bitmap());
    }
    Cyfry->GetBitmap(minuty % 10, Cyfra01min->Picture()->Bitmap());
    if (minuty % 10 == 0) Cyfry->GetBitmap(minuty / 10, Cyfra10min->Picture()->Bitmap());
  }
  Cyfry->GetBitmap(sekundy % 10, Cyfra01sek->Picture()->Bitmap());
  if (sekundy % 10 == 0) Cyfry->GetBitmap(sekundy / 10, Cyfra10sek->Picture()->Bitmap());

  // The count must agree with the local clock: a change of daylight-saving time or of time
  // zone, a step of the system clock and a tick lost or doubled all show here. Where they
  // differ, the clock wins and exactly the cells whose digit differs are redrawn.
  czas = Now();
  const std::int32_t g = HourOf(czas), m = MinuteOf(czas), s = SecondOf(czas);
  if (g == godziny && m == minuty && s == sekundy) return;
  if (g / 10 != godziny / 10) Cyfry->GetBitmap(g / 10, Cyfra10godz->Picture()->Bitmap());
  if (g % 10 != godziny % 10) Cyfry->GetBitmap(g % 10, Cyfra01godz->Picture()->Bitmap());
  if (m / 10 != minuty / 10) Cyfry->GetBitmap(m / 10, Cyfra10min->Picture()->Bitmap());
  if (m % 10 != minuty % 10) Cyfry->GetBitmap(m % 10, Cyfra01min->Picture()->Bitmap());
  if (s / 10 != sekundy / 10) Cyfry->GetBitmap(s / 10, Cyfra10sek->Picture()->Bitmap());
  if (s % 10 != sekundy % 10) Cyfry->GetBitmap(s % 10, Cyfra01sek->Picture()->Bitmap());
  godziny = g;
  minuty = m;
  sekundy = s;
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
