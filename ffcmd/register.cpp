/*
 * Puts three ffmpeg probes in the operation table by name; the handlers ignore their app and
 * arguments and return the result as JSON.
 */
#include "app/operations.h"
#include "ffcmd/probe.h"

namespace corvane {

void registerProbeOperations(OperationTable& table) {
  // Uses the plain check, not the remembered one, so ffmpeg is started on each call.
  table.add("CheckFFmpeg", {}, [](App&, const CallArgs&) { return json(CheckFFmpeg()); });
  table.add("GetFFmpegInfo", {}, [](App&, const CallArgs&) { return json(GetFFmpegInfo()); });
  table.add("DetectEncoders", {}, [](App&, const CallArgs&) { return encoderMapToJson(DetectEncoders()); });
}

}  // namespace corvane
