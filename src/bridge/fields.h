#pragma once

#include "bridge/args.h"
#include "engine/job_fields.h"
#include "engine/server_fields.h"

namespace lokka {

// The page's server and job forms as records; members of another type read as absent.
ServerFields serverFields(const Args& a);
JobFields jobFields(const Args& a);

}  // namespace lokka
