# Build settings: addresses of outside hosts and the keys that go with them. They are compiled in
# (config/build_settings.cpp.in); tests replace them at run time with addresses on 127.0.0.1.
set(CORVELLAN_SERVICE_BASE_URL "https://api.groq.com/openai/v1" CACHE STRING
    "Base URL of the speech-to-text and chat-completion service (ends in /v1, no trailing slash)")
# The page names the host of the base URL and the domain of the organisation that runs the service.
# The default is the registrable domain of the default base URL's host.
set(CORVELLAN_SERVICE_ORGANISATION_DOMAIN "groq.com" CACHE STRING
    "Domain of the organisation that runs the service at CORVELLAN_SERVICE_BASE_URL, shown on the page")
set(CORVELLAN_FFMPEG_DOWNLOAD_URL "https://www.gyan.dev/ffmpeg/builds/ffmpeg-release-essentials.zip" CACHE STRING
    "HTTPS address of the FFmpeg release archive")
set(CORVELLAN_FFMPEG_ARCHIVE_DIGEST "" CACHE STRING
    "Expected SHA-256 (hex) of the archive at CORVELLAN_FFMPEG_DOWNLOAD_URL; change both together")
set(CORVELLAN_UPDATE_ENDPOINT "https://dl.example.com/downloads/corvellan/latest.json" CACHE STRING
    "HTTPS address of the signed update manifest on the update server")
set(CORVELLAN_UPDATE_PUBKEY "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IDkwOTM0RDAyMzA1MzYyMjUKUldRbFlsTXdBazJUa0NUT1RDN0FGTW9SWE1kM0VWRVNaVlNrMTBKcU9TRnozWHJaMTh6M0VkTEwK"
    CACHE STRING "minisign public key (base64 of the two-line key text) that update packages are signed with")
