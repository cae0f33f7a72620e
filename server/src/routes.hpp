// The API's routes, one function per resource; Api installs them all.
#pragma once

#include "request.hpp"

namespace reveri {

void device_routes(Routes& r);        // pairing, the device, the account
void conversation_routes(Routes& r);  // conversations and folders
void message_routes(Routes& r);       // messages, their speech, transcription
void memory_routes(Routes& r);        // memories and memory candidates
void life_routes(Routes& r);          // needs, food, play, progress, exclusive appearances
void friend_routes(Routes& r);        // friends, friend codes, visits
void settings_routes(Routes& r);      // settings kept by the server

// The account's conversation with this uuid, or a 404.
std::int64_t conversation_id(Database& db, std::int64_t account, const std::string& uuid);

}  // namespace reveri
