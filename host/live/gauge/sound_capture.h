// The live panel's own DirectSound, in the gauge process. A module's
// DirectSoundCreate import is filled with the capture's own when it is
// loaded; the devices and buffers it hands out keep each buffer's format and
// samples and every Play, SetCurrentPosition and Stop, so that the page can
// play what the gauge played. With `device` output, every call also goes on
// to the machine's real DirectSound, which plays it as well.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace host::live {

struct SoundEvent {
    std::string action;  // "create", "play", "position", "stop", "release"
    int buffer = 0;      // numbered from 1 in the order made
    bool looping = false;
    std::uint32_t position = 0;  // bytes into the buffer
    std::uint32_t channels = 0, rate = 0, bits = 0;
    std::string wav;  // "play": the samples from the position on, as a WAV file
};

class SoundCapture {
public:
    static SoundCapture& instance();

    // Also play through the machine's DirectSound.
    void set_device_output(bool on) { device_output_ = on; }
    bool device_output() const { return device_output_; }

    // Fills the module's DirectSoundCreate import (by name or by ordinal 1
    // from dsound.dll) with the capture's. False when the module imports no
    // DirectSoundCreate.
    bool attach(HMODULE module);

    // The events since the last call, in order.
    std::vector<SoundEvent> take_events();

    // For the capture's own objects.
    using CreateRoutine = HRESULT(WINAPI*)(const GUID*, void**, void*);
    CreateRoutine real_create() const { return real_create_; }
    void add(SoundEvent event);
    int next_buffer_number() { return ++buffers_made_; }

private:
    SoundCapture() = default;
    bool device_output_ = false;
    CreateRoutine real_create_ = nullptr;
    int buffers_made_ = 0;
    std::mutex mutex_;
    std::vector<SoundEvent> events_;
};

// A WAV file of PCM (or any other format) samples: RIFF, `fmt `, `data`.
// `format` is a WAVEFORMATEX with its cbSize extra bytes.
std::string wav_file(const std::string& format, const std::uint8_t* samples, std::size_t size);

}  // namespace host::live
