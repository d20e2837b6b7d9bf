// The meeting commands: the service's meeting data for the page (recent_meetings, meetings_list,
// meeting_detail, meeting_transcript, all_tasks) and the editing of meetings (followups, unlink_previous,
// topics, set_topic, rename_speaker, share_meeting). Replies pass to the page unchanged, keys sorted; a
// failure is the error's full text, never a JSON value.
//
//   commands::add_meeting_commands(reg);
//   // page: invoke("meetings_list", {limit: 100})  ->  GET /meetings?limit=100
//   //       invoke("meeting_detail", {id: "a/b"})  ->  GET /meetings/a%2Fb
//
// Meeting ids from the page always go into a path as one percent-encoded segment, so no id reaches
// another endpoint.
#pragma once

#include "main/commands/registry.h"

namespace vornic_desktop::commands {

void add_meeting_commands(Registry& reg);

}  // namespace vornic_desktop::commands
