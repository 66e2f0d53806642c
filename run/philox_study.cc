/*
 * Numbers the streams of planned Philox runs and describes or compares the draws that runs take
 * from them. Since philox_segment starts each segment at draw 1, two runs on one stream differ
 * only in length, and the shorter lies wholly inside the longer.
 */
#include "run/philox_study.h"

#include <algorithm>

namespace kestrune::run {

std::uint64_t planned_stream(long long condition, long long replication) {
    // Condition 3, replication 5 gives 3 * 2^32 + 5 = 12884901893. A replication of 2^32 or more
    // would run into the condition's bits.
    return static_cast<std::uint64_t>(condition) << 32 | static_cast<std::uint64_t>(replication);
}

cycle_segment philox_segment(std::uint64_t key, std::uint64_t stream, long long uniforms) {
    cycle_segment segment;
    segment.generator = philox_generator_name;
    segment.key = key;
    segment.stream = stream;
    segment.first = 1;
    segment.last = uniforms;
    segment.uniforms = uniforms;
    return segment;
}

std::string describe_stream_draws(const cycle_segment& segment) {
    const std::string count =
        std::to_string(segment.uniforms) + (segment.uniforms == 1 ? " uniform" : " uniforms");
    const std::string where = " of stream " + std::to_string(segment.stream) + " under key " +
                              std::to_string(segment.key) +
                              "; the program's cycle limit does not apply";
    // With no draws last is 0, and the range would read 1 to 0.
    if (segment.uniforms == 0) return "no draw (0 uniforms)" + where;
    return "draws 1 to " + std::to_string(segment.last) + " (" + count + ")" + where;
}

long long philox_shared_uniforms(const cycle_segment& a, const cycle_segment& b) {
    if (a.key != b.key || a.stream != b.stream) return 0;
    return std::min(a.uniforms, b.uniforms);
}

}  // namespace kestrune::run
