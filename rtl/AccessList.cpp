#include "rtl/AccessList.h"

bool OnlyTrustedMayUse(PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK rights, GENERIC_MAPPING mapping,
                       TrustedAccount trusted)
{
    if (descriptor == nullptr || !IsValidSecurityDescriptor(descriptor))
        return false;
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) || owner == nullptr || !trusted(owner))
        return false;
    BOOL present = FALSE, daclDefaulted = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &daclDefaulted) || !present || dacl == nullptr)
        return false;  // no access list: everyone may do everything

    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(dacl, index, &entry))
            return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceFlags & INHERIT_ONLY_ACE)
            continue;
        PSID sid = nullptr;
        switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
            sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
            break;
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
            break;
        default:
            continue;
        }
        ACCESS_MASK granted = static_cast<ACCESS_ALLOWED_ACE*>(entry)->Mask;
        MapGenericMask(&granted, &mapping);
        if ((granted & rights) != 0 && (sid == nullptr || !IsValidSid(sid) || !trusted(sid)))
            return false;
    }
    return true;
}
