// The root of the component model: objects, owned components, notify events.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component is owned by its owner and freed with it.
class TComponent : public TObject {
 public:
  TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  ~TComponent() override;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  TComponent* Owner() const { return owner_; }

  // Makes this component the owner of a new T.
  template <class T>
  T* Create() {
    auto owned = std::make_unique<T>();
    T* raw = owned.get();
    Insert(std::move(owned));
    return raw;
  }
  void Insert(std::unique_ptr<TComponent> component);
  const std::vector<std::unique_ptr<TComponent>>& Components() const { return components_; }

 protected:
  void RemoveLast() { components_.pop_back(); }

 private:
  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<std::unique_ptr<TComponent>> components_;
};
