# The framework's plug-in wrappers are compiled into the plug-in, and two of them act on the saved
# state a host hands back before the processor sees it:
#
# - LV2 (retrieve): juce::MemoryBlock::fromBase64Encoding allocates whatever size the text before
#   its dot claims, so a state of "-1.AAAA" aborts the host with std::bad_alloc and
#   "2147483647.AAAA" costs it gigabytes. The patch decodes through ostrel::Base64State instead,
#   which checks the text first, and refuses a state that fails.
# - VST3 (setStateInformation): the size of the framework's private data at the end of a state is
#   read from the state and subtracted unchecked, so a forged size makes it read outside the data.
#   The patch refuses a state whose size does not fit.
#
# And one costs every instance on Linux: both wrappers share a message thread that, with no message
# waiting, sleeps a millisecond and looks again, a thousand wake-ups a second (a whole plug-in's
# audio thread costs less). The patched thread sleeps in the message loop until a message or a
# window's event arrives, and stop() wakes it through a descriptor of its own that the loop watches.
# Both wrappers include the patched copy by a relative path, which finds the copy beside them first.
#
# Each wrapper source is copied into the build tree with its change and builds instead of the
# original. A framework whose source no longer holds the exact text patched stops the configure, so
# an update is looked at again rather than silently left unpatched.

get_target_property(korvane_plugin_client_dir juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set(korvane_plugin_client_dir "${korvane_plugin_client_dir}/juce_audio_plugin_client")

# korvane_patch_plugin_client_file(SOURCE OLD NEW [OLD NEW]...): writes the framework's plug-in client
# file SOURCE (relative to the module), each OLD replaced by NEW, at the same relative path in the
# build tree, where the patched wrappers' relative includes find it first.
function(korvane_patch_plugin_client_file source)
    set(original "${korvane_plugin_client_dir}/${source}")
    file(READ "${original}" text)

    # The texts hold semicolons, so they are taken one argument at a time, never as a list.
    math(EXPR last "${ARGC} - 1")
    foreach(i RANGE 1 ${last} 2)
        math(EXPR j "${i} + 1")
        set(old "${ARGV${i}}")
        set(new "${ARGV${j}}")
        string(FIND "${text}" "${old}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${original} no longer holds the text Korvane patches:\n${old}")
        endif()
        string(REPLACE "${old}" "${new}" text "${text}")
    endforeach()

    # Written only when it changes, so configuring again rebuilds nothing.
    set(patched "${CMAKE_BINARY_DIR}/patched-plugin-client/${source}")
    file(WRITE "${patched}.new" "${text}")
    configure_file("${patched}.new" "${patched}" COPYONLY)
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}")
endfunction()

# korvane_use_patched_plugin_wrapper(FORMAT SOURCE): the patched copy of SOURCE, the file the
# format's own wrapper file includes, builds instead of the original.
function(korvane_use_patched_plugin_wrapper format source)
    set(original "${korvane_plugin_client_dir}/${source}")
    set(patched "${CMAKE_BINARY_DIR}/patched-plugin-client/${source}")

    set(wrapper_target juce_audio_plugin_client_${format})
    get_target_property(sources ${wrapper_target} INTERFACE_SOURCES)
    list(FILTER sources EXCLUDE REGEX "/juce_audio_plugin_client_${format}\\.cpp$")
    set_target_properties(${wrapper_target} PROPERTIES INTERFACE_SOURCES "${sources}")

    target_sources(Korvane_${format} PRIVATE "${patched}")
    # The copy's own relative includes still find the framework's files beside the original.
    get_filename_component(original_dir "${original}" DIRECTORY)
    target_include_directories(Korvane_${format} PRIVATE "${original_dir}")
endfunction()

korvane_patch_plugin_client_file(utility/juce_LinuxMessageThread.h
    [=[#if JUCE_LINUX || JUCE_BSD

namespace juce
{
]=]
    [=[#if JUCE_LINUX || JUCE_BSD

#include <sys/eventfd.h>
#include <unistd.h>

namespace juce
{
]=]
    [=[    void stop()
    {
        signalThreadShouldExit();
        stopThread (-1);
    }
]=]
    [=[    void stop()
    {
        signalThreadShouldExit();

        // Korvane: the thread sleeps in the message loop, which also watches this descriptor. (A
        // message would not do: none is posted once the loop has been told to quit.)
        {
            const ScopedLock sl (wakeLock);

            if (wakeFd >= 0)
            {
                const std::uint64_t one = 1;
                (void) ::write (wakeFd, &one, sizeof (one));
            }
        }

        stopThread (-1);
    }
]=]
    [=[        threadInitialised.signal();

        while (! threadShouldExit())
        {
            if (! dispatchNextMessageOnSystemQueue (true))
                Thread::sleep (1);
        }
    }
]=]
    [=[        // Korvane: sleeps until a message, a window's event or stop() comes, instead of looking
        // every millisecond (see cmake/PatchedPluginWrappers.cmake).
        {
            const ScopedLock sl (wakeLock);
            wakeFd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        }

        if (wakeFd >= 0)
            LinuxEventLoop::registerFdCallback (wakeFd, [] (int fd) { std::uint64_t count; (void) ::read (fd, &count, sizeof (count)); });

        threadInitialised.signal();

        while (! threadShouldExit())
        {
            if (wakeFd >= 0)
                dispatchNextMessageOnSystemQueue (false);
            else if (! dispatchNextMessageOnSystemQueue (true))
                Thread::sleep (1);
        }

        const ScopedLock sl (wakeLock);

        if (wakeFd >= 0)
        {
            LinuxEventLoop::unregisterFdCallback (wakeFd);
            ::close (wakeFd);
            wakeFd = -1;
        }
    }
]=]
    [=[    WaitableEvent threadInitialised;
]=]
    [=[    WaitableEvent threadInitialised;
    CriticalSection wakeLock;
    int wakeFd = -1;
]=])

korvane_patch_plugin_client_file(LV2/juce_LV2_Client.cpp
    [=[#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
]=]
    [=[#include "../utility/juce_LinuxMessageThread.h"
]=]
    [=[#include "JuceLV2Defines.h"
]=]
    [=[#include "JuceLV2Defines.h"
#include "state/Base64State.h"
]=]
    [=[        String text (static_cast<const char*> (data), (size_t) size);
        MemoryBlock block;
        block.fromBase64Encoding (text);
        processor->setStateInformation (block.getData(), (int) block.getSize());
]=]
    [=[        // Korvane: decoded within bounds (see cmake/PatchedPluginWrappers.cmake).
        const auto block = ostrel::Base64State::decode (static_cast<const char*> (data), size);

        if (! block.has_value())
            return LV2_STATE_ERR_UNKNOWN;

        processor->setStateInformation (block->getData(), (int) block->getSize());
]=])
korvane_use_patched_plugin_wrapper(LV2 LV2/juce_LV2_Client.cpp)

korvane_patch_plugin_client_file(VST3/juce_VST3_Wrapper.cpp
    [=[#include "../utility/juce_LinuxMessageThread.h"
]=]
    [=[#include "../utility/juce_LinuxMessageThread.h" // Korvane: the patched copy beside this file's
]=]
    [=[                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
]=]
    [=[                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // Korvane: a size past the data is refused (see cmake/PatchedPluginWrappers.cmake).
                if (size < jucePrivDataIdentifierSize + 2 * sizeof (uint64) || privateDataSize > size - jucePrivDataIdentifierSize - 2 * sizeof (uint64))
                    return;

]=])
korvane_use_patched_plugin_wrapper(VST3 VST3/juce_VST3_Wrapper.cpp)
