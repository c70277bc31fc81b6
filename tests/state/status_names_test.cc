// Every status that kvrlib.h names has a sentence in the library's table
// and in the kvr program's, under its own value; the names are what the
// tables are keyed by, so a status added to the header without a sentence
// fails here.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "kvrh.h"
#include "kvrlib.h"
#include "state/status.h"
#include "state/status_sentence.h"
#include "tests/support/status_names.h"
#ifdef KVR_TOOL_STATUS_TEXT
#include "tools/kvr/status_text.h"
#endif

namespace {

using kvr::test::PublishedStatuses;

TEST(StatusNames, HeaderListsEachStatusOnceUnderOneName) {
  for (const char* e : {"kvr_status", "kvr_service_status"}) {
    const auto statuses = PublishedStatuses(e);
    ASSERT_GT(statuses.size(), 10u) << "enum " << e << " not read from kvrlib.h";
    std::set<std::string> names;
    std::set<int> values;
    for (const auto& s : statuses) {
      EXPECT_TRUE(names.insert(s.name).second) << s.name;
      EXPECT_TRUE(values.insert(s.value).second) << s.name << " = " << s.value;
    }
  }
  // The header's values are the ones the library reports.
  EXPECT_EQ(kvr::kNoRecord, KVR_NO_RECORD);
  EXPECT_EQ(kvr::FieldStatus(2050), KVR_TIME_STAMP_RANGE);
}

TEST(StatusNames, LibraryHasASentenceForEveryStatus) {
  for (const auto& s : PublishedStatuses("kvr_status")) {
    const char* text = kvr::StatusSentence(s.value);
    ASSERT_NE(text, nullptr) << s.name;
    EXPECT_GT(std::string(text).size(), 5u) << s.name;
  }
  for (const auto& s : PublishedStatuses("kvr_service_status")) {
    EXPECT_NE(kvr::ServiceStatusSentence(s.value), nullptr) << s.name;
  }
}

TEST(StatusNames, LibrarySentencesCoverFieldAndPassedOnStatuses) {
  // A field's own rule, or the rule that the fields without one share.
  const std::string field = kvr::StatusSentence(kvr::FieldStatus(60));
  EXPECT_NE(field.find("data type"), std::string::npos) << field;
  const std::string other = kvr::StatusSentence(kvr::FieldStatus(3));
  EXPECT_NE(other.find("field"), std::string::npos) << other;
  // A service result that a block transfer passes on unchanged.
  EXPECT_STREQ(kvr::StatusSentence(KVR_RF_PAST_END),
               kvr::ServiceStatusSentence(KVR_RF_PAST_END));
  // Where the library names a value, its own sentence wins.
  EXPECT_STRNE(kvr::StatusSentence(KVR_TRANSFER_FAILED),
               kvr::ServiceStatusSentence(KVR_RF_NO_SUCH_FILE));
  for (int unnamed : {3000, -9, -14, -10000, -20000}) {
    EXPECT_EQ(kvr::StatusSentence(unnamed), nullptr) << unnamed;
  }
  EXPECT_EQ(kvr::ServiceStatusSentence(6), nullptr);
}

#ifdef KVR_TOOL_STATUS_TEXT
TEST(StatusNames, KvrHasASentenceForEveryStatus) {
  using kvr::tool::StatusSentence;
  using kvr::tool::StatusSource;
  const std::string unknown = StatusSentence(123456, StatusSource::kRoutine);
  for (const auto& s : PublishedStatuses("kvr_status")) {
    EXPECT_NE(StatusSentence(s.value, StatusSource::kRoutine), unknown)
        << s.name;
  }
  for (const auto& s : PublishedStatuses("kvr_service_status")) {
    if (s.value == KVR_RF_OK) continue;
    EXPECT_NE(StatusSentence(s.value, StatusSource::kTransfer), unknown)
        << s.name;
    EXPECT_EQ(StatusSentence(s.value + KVR_OPEN_STATUS_OFFSET,
                             StatusSource::kOpen),
              StatusSentence(s.value, StatusSource::kTransfer))
        << s.name;
  }
}

// kvr words no status itself: its sentences are the library's.
TEST(StatusNames, KvrSaysWhatTheLibrarySays) {
  using kvr::tool::StatusSentence;
  using kvr::tool::StatusSource;
  for (const auto& s : PublishedStatuses("kvr_status")) {
    EXPECT_EQ(StatusSentence(s.value, StatusSource::kRoutine),
              kvrh_status_sentence(s.value, KVRH_FROM_ROUTINE))
        << s.name;
  }
  for (const auto& s : PublishedStatuses("kvr_service_status")) {
    EXPECT_EQ(StatusSentence(s.value, StatusSource::kTransfer),
              kvrh_status_sentence(s.value, KVRH_FROM_TRANSFER))
        << s.name;
  }
  EXPECT_EQ(StatusSentence(kvr::FieldStatus(66), StatusSource::kRoutine),
            kvrh_strerror(kvr::FieldStatus(66)));
  EXPECT_EQ(StatusSentence(kvr::FieldStatus(3), StatusSource::kRoutine),
            "header field 3 breaks its rule");
}
#endif

// One number, three meanings: the source says which sentence applies.
TEST(StatusNames, TheSourceOfAStatusChoosesItsSentence) {
  const int past_end = KVR_RF_PAST_END;  // 7
  EXPECT_STREQ(kvrh_status_sentence(past_end, KVRH_FROM_TRANSFER),
               kvr::ServiceStatusSentence(KVR_RF_PAST_END));
  EXPECT_STREQ(kvrh_status_sentence(past_end + KVR_OPEN_STATUS_OFFSET,
                                    KVRH_FROM_OPEN),
               kvr::ServiceStatusSentence(KVR_RF_PAST_END));
  EXPECT_STREQ(kvrh_status_sentence(KVR_TRANSFER_FAILED, KVRH_FROM_ROUTINE),
               kvr::StatusSentence(KVR_TRANSFER_FAILED));
  EXPECT_STRNE(kvrh_status_sentence(KVR_TRANSFER_FAILED, KVRH_FROM_TRANSFER),
               kvrh_status_sentence(KVR_TRANSFER_FAILED, KVRH_FROM_ROUTINE));
  EXPECT_STREQ(kvrh_status_sentence(KVR_TRANSFER_FAILED, 99),
               kvrh_strerror(KVR_TRANSFER_FAILED));
  EXPECT_STREQ(kvrh_strerror(123456), "the library reported an unexpected status");
  EXPECT_STREQ(kvrh_strerror(KVRH_BAD_HANDLE), "the handle names no open file");
}

}  // namespace
