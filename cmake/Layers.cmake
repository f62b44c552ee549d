# The layers of src/, bottom first, and the folders each holds. Each layer is one
# library (kovira_<layer>) that links only the layer right below it; a file of a layer
# includes, and names game modules ("com.kovira.<folder>."), only from its own layer
# and the layers below. cmake/CheckLayers.cmake holds every file of src/ to this table.
set(KOVIRA_LAYERS value platform core io display gameplay scene app)
set(KOVIRA_LAYER_value value)
set(KOVIRA_LAYER_platform platform)
set(KOVIRA_LAYER_core core events util)
set(KOVIRA_LAYER_io io)
set(KOVIRA_LAYER_display display plugin)
set(KOVIRA_LAYER_gameplay controller patterns view)
set(KOVIRA_LAYER_scene scene)
set(KOVIRA_LAYER_app app)
