#include "platform/sim/sim_date_formatter_factory.h"

namespace hushgate::sim {

std::unique_ptr<DateFormatter> SimDateFormatterFactory::makeDateFormatter() {
  record_.append("dateFormatters.make");
  auto formatter = std::make_unique<SimDateFormatter>(clock_, record_);
  made_.push_back(formatter.get());
  return formatter;
}

}  // namespace hushgate::sim
