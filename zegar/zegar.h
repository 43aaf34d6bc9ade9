// The clock window: six digit cells, two colons, the digit strip and a one-second timer.
//
// The names are Polish, as the window description stores them: Okno window, Kropki colon dots,
// Cyfry digits (the strip), Cyfra10godz / Cyfra01godz tens and units of hours (min minutes,
// sek seconds), czas time, godziny / minuty / sekundy hours / minutes / seconds.
#pragma once

#include <cstdint>

#include "platform/components/date_time.h"
#include "platform/components/forms.h"
#include "platform/components/image_list.h"
#include "platform/components/timer.h"

class TOkno : public TForm {
 public:
  TImage* Kropki1 = nullptr;
  TImage* Kropki2 = nullptr;
  TImageList* Cyfry = nullptr;
  TImage* Cyfra10godz = nullptr;
  TImage* Cyfra01godz = nullptr;
  TImage* Cyfra10min = nullptr;
  TImage* Cyfra01min = nullptr;
  TImage* Cyfra10sek = nullptr;
  TImage* Cyfra01sek = nullptr;
  TTimer* Timer1 = nullptr;

  void FormCreate(TObject* Sender);
  void Timer1Timer(TObject* Sender);

  TPublishedTable Published() const override;

 private:
  TDateTime czas = 0;
  std::int32_t godziny = 0;
  std::int32_t minuty = 0;
  std::int32_t sekundy = 0;
};

extern TOkno* Okno;
