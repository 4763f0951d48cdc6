#pragma once

#include <memory>
#include <vector>

#include "platform/date_formatter.h"
#include "platform/sim/call_record.h"
#include "platform/sim/manual_clock.h"
#include "platform/sim/sim_date_formatter.h"

namespace hushgate::sim {

// Makes formatters over the manual clock and keeps sight of each one made, so a
// test can read their styles.
class SimDateFormatterFactory : public DateFormatterFactory {
 public:
  SimDateFormatterFactory(const ManualClock& clock, CallRecord& record) : clock_(clock), record_(record) {}

  std::unique_ptr<DateFormatter> makeDateFormatter() override;

  int madeCount() const { return static_cast<int>(made_.size()); }
  // The formatters made, in order; they belong to the program, which keeps them
  // for the life of the process.
  const std::vector<const SimDateFormatter*>& made() const { return made_; }

 private:
  const ManualClock& clock_;
  CallRecord& record_;
  std::vector<const SimDateFormatter*> made_;
};

}  // namespace hushgate::sim
