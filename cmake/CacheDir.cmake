# velmora_cache_dir(OUT OVERRIDE NAME): the folder named by the environment
# variable OVERRIDE when it is set, else NAME under the user's cache folder.
function(velmora_cache_dir out override name)
  if(DEFINED ENV{${override}})
    set(_dir "$ENV{${override}}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(_dir "$ENV{XDG_CACHE_HOME}/${name}")
  else()
    set(_dir "$ENV{HOME}/.cache/${name}")
  endif()
  set(${out} "${_dir}" PARENT_SCOPE)
endfunction()
