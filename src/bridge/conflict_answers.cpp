/*
 * Turns the request's "onConflict" object into per-name answers. Only "replace" and "skip" are
 * stored, so a name with any other answer keeps both.
 */
#include "bridge/conflict_answers.h"

namespace lokka {

ConflictAnswers conflictAnswers(const Args& a) {
  ConflictAnswers answers;
  const Json* given = a.find("onConflict");
  if (!given || !given->is_object()) {
    return answers;
  }
  for (const auto& [name, answer] : given->items()) {
    if (answer == "replace") {
      answers[name] = OnConflict::replace;
    } else if (answer == "skip") {
      answers[name] = OnConflict::skip;
    }
  }
  return answers;
}

}  // namespace lokka
