// The one decision on a security descriptor that both the program's file
// and the guard service need: may anyone but a few trusted accounts use
// one of a set of rights on the object?
#pragma once

#include <windows.h>

using TrustedAccount = bool (*)(PSID sid);

// True when the owner (who may always change the permissions) is trusted,
// there is an access list, and no entry of it that applies to the object
// itself grants another account one of `rights`, generic rights spelt out
// by `mapping`. A denial can only take rights away; an entry that only
// passes on to new objects below does not apply; an allowing entry of a
// kind whose account is not read here (an object entry) counts as granted
// to anyone.
bool OnlyTrustedMayUse(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK rights, GENERIC_MAPPING mapping,
                       TrustedAccount trusted);
