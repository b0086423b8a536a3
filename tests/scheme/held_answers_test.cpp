#include "scheme/held_answers.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace lokka {
namespace {

constexpr std::size_t kPart = HeldAnswers::kPartSize;

std::shared_ptr<const std::string> textOf(std::size_t size) {
  auto text = std::make_shared<std::string>();
  // Two-byte characters, so that a part boundary falls inside one.
  while (text->size() + 2 <= size) {
    *text += "ё";
  }
  text->resize(size, 'x');
  return text;
}

// Whatever the length, the parts laid end to end are the text, each one a
// view into it rather than a copy, and each is given out once.
TEST(HeldAnswers, PartsAreTheTextEachGivenOnce) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, kPart - 1, kPart, kPart + 1, 3 * kPart + 7}) {
    SCOPED_TRACE(size);
    HeldAnswers answers;
    auto text = textOf(size);
    const HeldAnswers::Held held = answers.hold(text, *text);
    EXPECT_EQ(held.parts, size == 0 ? 1 : (size + kPart - 1) / kPart);
    std::string joined;
    for (std::size_t part = 0; part < held.parts; ++part) {
      auto given = answers.take(held.id, part);
      ASSERT_TRUE(given);
      EXPECT_EQ(given->bytes.data(), text->data() + part * kPart);
      joined += given->bytes;
      EXPECT_FALSE(answers.take(held.id, part)) << "part " << part << " given twice";
    }
    EXPECT_EQ(joined, *text);
    EXPECT_EQ(answers.size(), 0U) << "an answer outlived its last part";
  }
}

// The text lives as long as a part given out, even once the store forgot it.
TEST(HeldAnswers, APartGivenOutKeepsItsText) {
  HeldAnswers answers;
  std::weak_ptr<const std::string> watched;
  std::optional<HeldAnswers::Part> given;
  std::string tail;
  {
    auto text = textOf(kPart + 10);
    tail = text->substr(kPart);
    watched = text;
    const auto held = answers.hold(text, *text);
    given = answers.take(held.id, 1);
    answers.clear();
  }
  ASSERT_TRUE(given);
  EXPECT_FALSE(watched.expired());
  EXPECT_EQ(given->bytes, tail);
  given.reset();
  EXPECT_TRUE(watched.expired());
}

TEST(HeldAnswers, WhatIsNotHeldIsNotGiven) {
  HeldAnswers answers;
  auto text = textOf(2 * kPart);
  const auto held = answers.hold(text, *text);
  const auto other = answers.hold(text, *text);
  EXPECT_NE(held.id, other.id);
  EXPECT_EQ(held.id.size(), 36U);
  EXPECT_FALSE(answers.take("", 0));
  EXPECT_FALSE(answers.take("00000000-0000-4000-8000-000000000000", 0));
  EXPECT_FALSE(answers.take(held.id, 2));
  EXPECT_FALSE(answers.take(held.id.substr(0, 35), 0));
  answers.clear();
  EXPECT_FALSE(answers.take(held.id, 0));
  EXPECT_FALSE(answers.take(other.id, 1));
}

// A page that never fetches cannot grow the store: the oldest answer goes.
TEST(HeldAnswers, TheOldestGoBeyondTheBound) {
  HeldAnswers answers;
  auto text = textOf(10);
  const auto first = answers.hold(text, *text);
  const auto second = answers.hold(text, *text);
  for (std::size_t i = 2; i < HeldAnswers::kMaxHeld; ++i) {
    answers.hold(text, *text);
  }
  EXPECT_EQ(answers.size(), HeldAnswers::kMaxHeld);
  const auto newest = answers.hold(text, *text);
  EXPECT_EQ(answers.size(), HeldAnswers::kMaxHeld);
  EXPECT_FALSE(answers.take(first.id, 0));
  EXPECT_TRUE(answers.take(second.id, 0));
  EXPECT_TRUE(answers.take(newest.id, 0));
}

}  // namespace
}  // namespace lokka
