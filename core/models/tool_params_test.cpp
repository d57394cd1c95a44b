// The published input schema of every tool parameter record, against golden
// files (QM_UPDATE_GOLDENS=1 rewrites them).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "codec/json_reader.h"
#include "codec/schema.h"
#include "core/models/tool_params.h"
#include "platform/testing/build_paths.h"

namespace qm::models {
namespace {

using codec::input_schema;

struct Published {
  const char* name;
  const std::string& (*schema)();
};

const Published kAll[] = {
    {"AskQuestionParams", &input_schema<AskQuestionParams>},
    {"AnswerQuestionParams", &input_schema<AnswerQuestionParams>},
    {"DismissQuestionParams", &input_schema<DismissQuestionParams>},
    {"ListQuestionsParams", &input_schema<ListQuestionsParams>},
    {"RoundStatusParams", &input_schema<RoundStatusParams>},
    {"TriggerDreamerParams", &input_schema<TriggerDreamerParams>},
    {"SendDreamerMessageParams", &input_schema<SendDreamerMessageParams>},
    {"ScheduleRoundParams", &input_schema<ScheduleRoundParams>},
    {"WorkstreamJobParams", &input_schema<WorkstreamJobParams>},
    {"CreateWorkstreamParams", &input_schema<CreateWorkstreamParams>},
    {"ListAreasParams", &input_schema<ListAreasParams>},
    {"StudioBriefParams", &input_schema<StudioBriefParams>},
    {"CreateStudioParams", &input_schema<CreateStudioParams>},
    {"OpenReviewParams", &input_schema<OpenReviewParams>},
    {"CreateMapParams", &input_schema<CreateMapParams>},
    {"ArchiveMapParams", &input_schema<ArchiveMapParams>},
    {"LwfMapParams", &input_schema<LwfMapParams>},
    {"LwfReviewParams", &input_schema<LwfReviewParams>},
    {"LwfCompaniesParams", &input_schema<LwfCompaniesParams>},
    {"PeriodCloseCreateBooksParams", &input_schema<PeriodCloseCreateBooksParams>},
    {"CreateSetParams", &input_schema<CreateSetParams>},
    {"PeriodCloseSetPhaseParams", &input_schema<PeriodCloseSetPhaseParams>},
    {"PeriodCloseRoundParams", &input_schema<PeriodCloseRoundParams>},
    {"PeriodCloseUpsertDeliverableParams", &input_schema<PeriodCloseUpsertDeliverableParams>},
    {"PeriodCloseUpsertMaterialParams", &input_schema<PeriodCloseUpsertMaterialParams>},
    {"PeriodCloseRecordParams", &input_schema<PeriodCloseRecordParams>},
    {"PeriodCloseMarkSentParams", &input_schema<PeriodCloseMarkSentParams>},
    {"WeekAheadCalendarParams", &input_schema<WeekAheadCalendarParams>},
    {"MonthTimelineParams", &input_schema<MonthTimelineParams>},
    {"QueryAssetsParams", &input_schema<QueryAssetsParams>},
    {"SearchByPersonParams", &input_schema<SearchByPersonParams>},
    {"SearchByLocationParams", &input_schema<SearchByLocationParams>},
    {"SearchCaptionsParams", &input_schema<SearchCaptionsParams>},
    {"SearchOcrParams", &input_schema<SearchOcrParams>},
    {"SearchTranscriptionsParams", &input_schema<SearchTranscriptionsParams>},
    {"GetAssetParams", &input_schema<GetAssetParams>},
    {"ListRecentItemsParams", &input_schema<ListRecentItemsParams>},
    {"AttachPhotoParams", &input_schema<AttachPhotoParams>},
    {"AttachPhotosParams", &input_schema<AttachPhotosParams>},
    {"ExportAssetParams", &input_schema<ExportAssetParams>},
    {"RevealInPhotosParams", &input_schema<RevealInPhotosParams>},
    {"RequestCaptionsParams", &input_schema<RequestCaptionsParams>},
    {"OpenTranscriptionParams", &input_schema<OpenTranscriptionParams>},
    {"ExplorePathParams", &input_schema<ExplorePathParams>},
    {"FindVaultFilesParams", &input_schema<FindVaultFilesParams>},
    {"ParseTslogParams", &input_schema<ParseTslogParams>},
    {"RenderFilmParams", &input_schema<RenderFilmParams>},
    {"UpdateConfigParams", &input_schema<UpdateConfigParams>},
    {"SetLanguageParams", &input_schema<SetLanguageParams>},
    {"CreateIdentityParams", &input_schema<CreateIdentityParams>},
    {"SetActiveIdentityParams", &input_schema<SetActiveIdentityParams>},
    {"AddCloudSourceParams", &input_schema<AddCloudSourceParams>},
    {"AddDeviceSourceParams", &input_schema<AddDeviceSourceParams>},
    {"RemoveSourceParams", &input_schema<RemoveSourceParams>},
    {"GetEntityParams", &input_schema<GetEntityParams>},
    {"UpdateEntityFieldParams", &input_schema<UpdateEntityFieldParams>},
    {"UpdateEntityNotesParams", &input_schema<UpdateEntityNotesParams>},
    {"PreviewBugReportParams", &input_schema<PreviewBugReportParams>},
    {"SubmitBugReportParams", &input_schema<SubmitBugReportParams>},
    {"SendFavourParams", &input_schema<SendFavourParams>},
    {"SetFavourAsksParams", &input_schema<SetFavourAsksParams>},
    {"ReadAppLogsParams", &input_schema<ReadAppLogsParams>},
    {"EvalFrontendParams", &input_schema<EvalFrontendParams>},
    {"LocalLlmUnloadParams", &input_schema<LocalLlmUnloadParams>},
    {"LocalLlmStatusParams", &input_schema<LocalLlmStatusParams>},
    {"VaultSyncParams", &input_schema<VaultSyncParams>},
};

std::filesystem::path golden_dir() {
  const char* source = std::getenv("QM_TEST_SOURCE_DIR");
  return std::filesystem::path(source ? source : qm::build_paths::source_root()) / "core/models/testdata/tool_schemas";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ToolSchemaTest, EveryRecordMatchesItsGoldenSchema) {
  const char* update = std::getenv("QM_UPDATE_GOLDENS");
  const bool write = update && std::string_view(update) == "1";
  for (const Published& p : kAll) {
    const std::filesystem::path path = golden_dir() / (std::string(p.name) + ".json");
    const std::string& text = p.schema();
    if (write) {
      std::ofstream(path, std::ios::binary) << text;
      continue;
    }
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(read_file(path), text) << "golden " << p.name << " differs";
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed) << p.name;
    EXPECT_EQ(parsed->find("title")->as_string(), p.name);
  }
}

}  // namespace
}  // namespace qm::models
