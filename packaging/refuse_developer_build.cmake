# Run by CPack before it packages a build configured with BRENIKZARP_DEVELOPER.
message(FATAL_ERROR "this build has the developer program (BRENIKZARP_DEVELOPER=ON) and makes "
                    "no package; configure another build folder with BRENIKZARP_DEVELOPER=OFF "
                    "(scripts/release does)")
