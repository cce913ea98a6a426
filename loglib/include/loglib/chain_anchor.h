// A summary of one signed log segment, handed to the caller so that the end
// of a chain can be checked later (a cut-off tail cannot be seen otherwise).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace loglib {

struct ChainAnchor {
  std::string ChainID;
  std::uint64_t Seq = 0;                        // the segment's sequence number
  std::uint64_t LineCount = 0;                  // lines in the segment, its chain-start line included
  std::string ChainMAC;                         // lowercase hexadecimal of the segment's last MAC
  std::chrono::system_clock::time_point First;  // time of the chain-start line
  std::chrono::system_clock::time_point Last;   // time of the last line
  bool Final = false;                           // the segment or the writer has ended
};

}  // namespace loglib
