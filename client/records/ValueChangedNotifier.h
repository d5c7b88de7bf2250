// A value holder whose owner announces changes: setting the value raises
// nothing; the owner calls OnValueChanged when there is news to hand on.
//
// Threads: handlers may subscribe and unsubscribe from any thread, also while
// a raise runs; Value and OnValueChanged are called by the owner's one thread
// at a time. Handlers run on the thread that calls OnValueChanged.
#pragma once

#include "client/events/Reference.h"
#include "foundation/core/Event.h"

namespace korvi {

// A change as the handlers see it: who announced it and the news itself.
struct ValueChangedArgs {
  Reference Sender;
  Reference Record;
};

class ValueChangedNotifier {
 public:
  explicit ValueChangedNotifier(Reference value) : value_(std::move(value)) {}

  const Reference& Value() const { return value_; }
  void SetValue(Reference value) { value_ = std::move(value); }

  // Calls every handler with (sender, record); a null record calls none.
  void OnValueChanged(Reference sender, Reference record) const {
    if (!record.has_value()) return;
    ValueChanged.Raise(ValueChangedArgs{std::move(sender), std::move(record)});
  }

  Event<ValueChangedArgs> ValueChanged;

 private:
  Reference value_;
};

}  // namespace korvi
