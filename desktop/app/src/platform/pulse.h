// The audio input layer over PulseAudio (or PipeWire's pulse server): the default devices, their
// formats and input streams delivering interleaved sample buffers on the audio system's thread.
// The server is never auto-spawned; PULSE_SERVER selects it as for every pulse client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "util/error.h"

namespace vornic_desktop::pulse {

enum class Direction {
  Input,          // the default source (microphone)
  OutputMonitor,  // the monitor of the default sink (what the computer plays)
};

enum class SampleFormat { F32, S16, Other };

struct DeviceConfig {
  std::string source;  // the pulse source to record from
  std::string name;    // the device's name (the source's, or the sink's for a monitor)
  uint32_t rate = 0;
  uint32_t channels = 0;
  SampleFormat format = SampleFormat::Other;
  std::string format_name;  // pulse's name of the device's own format, e.g. "s32le"
};

// The default device of the direction with its configuration; none when there is no such device.
Result<std::optional<DeviceConfig>> default_device(Direction direction);
// Its name alone; none when there is none or the server cannot be asked.
std::optional<std::string> default_name(Direction direction);

// A running input stream; destroying it stops it. No callback runs after the destructor returns.
class InputStream {
 public:
  virtual ~InputStream() = default;
};

struct StreamCallbacks {
  // Interleaved samples in the requested format; called on the audio thread.
  std::function<void(const void* data, size_t bytes)> data;
  // The stream or its server connection failed (device gone, server gone); called at most once.
  std::function<void(const std::string& message)> error;
};

// Records `config.source` at its rate and channel count as 32-bit float or 16-bit integer samples, in
// fragments of about 20 ms. Returns once the stream runs.
Result<std::unique_ptr<InputStream>> open_input(const DeviceConfig& config, SampleFormat format,
                                                StreamCallbacks callbacks);

}  // namespace vornic_desktop::pulse
