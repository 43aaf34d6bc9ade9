#include "platform/components/components.h"

TComponent::~TComponent() {
  // Free the owned components newest first.
  while (!components_.empty()) components_.pop_back();
}

void TComponent::Insert(std::unique_ptr<TComponent> component) {
  component->owner_ = this;
  components_.push_back(std::move(component));
}
