// The one compiled copy of the JSON readers and writers of the records in
// life_replies.h, which every other file calls.
#include "codec/codec_compile.h"
#include "core/models/life_replies.h"

QM_CODEC_COMPILE(models::FilmView);
QM_CODEC_COMPILE(models::FilmSetView);
QM_CODEC_COMPILE(models::EventPiece);
QM_CODEC_COMPILE(models::LifeFilms);
QM_CODEC_COMPILE(models::LifeEvents);
QM_CODEC_COMPILE(models::LifeMapSynced);
QM_CODEC_COMPILE(models::LifeMapView);
QM_CODEC_COMPILE(models::PartyLogLine);
QM_CODEC_COMPILE(models::WhoChoice);
QM_CODEC_COMPILE(models::LifeMapPerson);
QM_CODEC_COMPILE(models::ClueSaved);
QM_CODEC_COMPILE(models::MediaFolder);
QM_CODEC_COMPILE(models::MediaFoldersView);
QM_CODEC_COMPILE(models::NarrativeNote);
QM_CODEC_COMPILE(models::HomeNarrative);
QM_CODEC_COMPILE(models::EraCandidates);
QM_CODEC_COMPILE(models::TrailSaved);
QM_CODEC_COMPILE(models::TrailToggled);
QM_CODEC_COMPILE(models::TrailRemoved);
QM_CODEC_COMPILE(models::TrailsView);
QM_CODEC_COMPILE(models::TrailSetupNote);
QM_CODEC_COMPILE(models::TrailSyncScheduled);
QM_CODEC_COMPILE(models::first_run::Waiting);
QM_CODEC_COMPILE(models::first_run::Answered);
