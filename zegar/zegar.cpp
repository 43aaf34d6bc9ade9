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
