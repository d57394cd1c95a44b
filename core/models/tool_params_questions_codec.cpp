// The one compiled copy of the JSON readers and writers of the records in
// tool_params_questions.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/tool_params_questions.h"

QM_CODEC_COMPILE(models::SuggestedActionParam);
QM_CODEC_COMPILE(models::AskQuestionParams);
QM_CODEC_COMPILE(models::AnswerQuestionParams);
QM_CODEC_COMPILE(models::DismissQuestionParams);
QM_CODEC_COMPILE(models::ListQuestionsParams);
