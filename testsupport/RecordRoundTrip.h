// For tests of wire records: a record built into its frame reads back the same.
#pragma once

#include <gtest/gtest.h>

#include <typeinfo>

namespace korvi {

template <class Record>
void ExpectRoundTrip(const Record& record) {
  EXPECT_EQ(Record::Decode(record.ToBytes()), record) << typeid(Record).name();
}

}  // namespace korvi
