// Where the demo dataset's files are fetched from: a public repository on a
// code-hosting service with a raw-file host (plain files, and only pointer
// files for large media) and a large-media host (the media themselves).
//
//   dataset_raw_url("fixtures/pennyrook/demo-vault/MANIFEST.txt")
//     // https://raw.githubusercontent.com/quillmoor-ai/demo-identities/main/fixtures/...
//   dataset_media_url("generate/photos/library/sam-wendell/2019/IMG_1.jpg")
//     // https://media.githubusercontent.com/media/quillmoor-ai/demo-identities/main/generate/...
//
// The two base addresses are settings of the machine: QM_DEMO_DATASET_RAW_URL
// and QM_DEMO_DATASET_MEDIA_URL replace them (a stand-in on this machine, a
// mirror). check_dataset_url says whether an address may be fetched: https,
// or plain http to the loopback address only.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace qm::services::demo {

inline constexpr std::string_view kDatasetRawUrlVariable = "QM_DEMO_DATASET_RAW_URL";
inline constexpr std::string_view kDatasetMediaUrlVariable = "QM_DEMO_DATASET_MEDIA_URL";
inline constexpr std::string_view kDefaultRawBase = "https://raw.githubusercontent.com";
inline constexpr std::string_view kDefaultMediaBase = "https://media.githubusercontent.com";
inline constexpr std::string_view kDatasetOrganisation = "quillmoor-ai";
inline constexpr std::string_view kDatasetRepository = "demo-identities";
inline constexpr std::string_view kDatasetBranch = "main";
// Where the fixtures lie in the repository, and their manifests' name.
inline constexpr std::string_view kManifestFileName = "MANIFEST.txt";
inline constexpr std::string_view kHouseholdFixture = "fixtures/pennyrook/demo-vault";
inline constexpr std::string_view kHouseholdFixturePrefix = "fixtures/pennyrook/demo-vault/";
inline constexpr std::string_view kBooksFixture = "fixtures/fennickai/period-close";

// Percent-encodes every byte outside RFC 3986's unreserved set in each
// "/"-separated piece; the slashes stay.
std::string encode_dataset_path(std::string_view path);
std::string dataset_raw_url(std::string_view path);
std::string dataset_media_url(std::string_view path);
// ".png", ".jpg" or ".m4a" at the end, ASCII case ignored.
bool is_dataset_media_file(std::string_view path);
// The media address for a media file, the raw address otherwise.
std::string dataset_file_url(std::string_view path);

std::string audio_manifest_url(std::string_view identity_id);
std::string photo_manifest_url(std::string_view identity_id);
std::string household_manifest_url();
std::string books_manifest_url();

// "the demo dataset address must be https (plain http only on this machine):
// <url>" for any other address.
Result<void> check_dataset_url(std::string_view url);

}  // namespace qm::services::demo
