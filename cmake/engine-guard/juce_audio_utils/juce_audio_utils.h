// The measuring engines build without the framework's window and plug-in modules: this stands in
// for juce_audio_utils in their include path, so reaching for it fails to compile.
#error "A measuring engine may not use juce_audio_utils"
