// Version facts of the lock module, shared by the Windows version resource and
// the version record of other platforms.
#pragma once

#define LOCK_VERSION_MAJOR 1
#define LOCK_VERSION_MINOR 0
#define LOCK_VERSION_PATCH 0
#define LOCK_VERSION_BUILD 1
#define LOCK_VERSION_TEXT "1, 0, 0, 1"
#define LOCK_INTERNAL_NAME "lock"
#define LOCK_DESCRIPTION "Core: Router Lock Button"
#define LOCK_LANGUAGE_ID 0x0809 /* English, United Kingdom */
#define LOCK_CODEPAGE 1200      /* Unicode */
#define LOCK_LANGUAGE_NAME "English (United Kingdom)"
#define LOCK_FILE_NAME_WINDOWS "lock.dll"
#define LOCK_FILE_NAME_ELF "lock.so"
