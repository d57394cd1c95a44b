// The one copy of the codec instances that codec.h declares compiled once.
#include "codec/codec.h"

namespace qm::codec {

#define QM_CODEC_DEFINE_INSTANCE(...) template __VA_ARGS__;
QM_CODEC_INSTANCES(QM_CODEC_DEFINE_INSTANCE)
#undef QM_CODEC_DEFINE_INSTANCE

}  // namespace qm::codec
