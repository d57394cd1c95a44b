// The product editions one build serves, in their fixed order.
#pragma once

namespace qm::utils {

enum class Edition { Quillmoor, Tonewell, FennickAi, Hearthly, Pennyrook, Lurewell, Tallyfern };

}  // namespace qm::utils
