-- A session round trip in Ardour's headless session tool, with no editor:
--   ardour7-lua ardour_round_trip.lua FORMAT SESSION_FOLDER
-- FORMAT is VST3 or LV2. A bus fed by a test tone runs the plug-in; the host changes Drive, Output and
-- Model, saves 50 ms later, keeps playing, closes and reopens the session. Prints what it measured as
-- "qm <name> <value>" lines for ardour_round_trip.sh to check.
local format, folder = arg[1], arg[2]
local name = "roundtrip"
local pluginType = format == "VST3" and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2

-- Drive 0.3, Output 0.35, Model 4 (P1 with OverDrive): plain values for the LV2 properties, normalised
-- ones for the VST3 parameters.
local changes = {
  { vst3 = "Drive", lv2 = "driveKnob", plain = 0.3, normalised = 0.6 },
  { vst3 = "Output Knob", lv2 = "outputKnob", plain = 0.35, normalised = 0.7 },
  { vst3 = "Model", lv2 = "modelKnob", plain = 4, normalised = 0.8 },
}

local function report (key, value)
  print (string.format ("qm %s %s", key, tostring (value)))
end

local function control (plugin, change)
  local automatable = plugin:to_insert ():to_automatable ()
  for parameter in automatable:all_automatable_params ():iter () do
    local c = automatable:automation_control (parameter, false)
    local n = c:name ()
    if n == change.vst3 or string.sub (n, -string.len (":" .. change.lv2)) == ":" .. change.lv2 then
      return c
    end
  end
  return nil
end

-- The bus's peak level in dB, averaged over half a second of steady tone.
local function level (route)
  local sum, count = 0, 0
  for _ = 1, 10 do
    ARDOUR.LuaAPI.usleep (50000)
    sum = sum + route:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak)
    count = count + 1
  end
  return sum / count
end

local function plugin_on (route)
  for i = 0, 4 do
    local p = route:nth_plugin (i)
    if not p:isnil () and p:display_name () ~= "ACE Sine Generator" and p:to_insert ():type () == pluginType then
      return p
    end
  end
  return nil
end

AudioEngine:set_backend ("None (Dummy)", "", "")
if create_session (folder, name, 48000) == nil then
  report ("error", "no-session")
  return
end

local route = Session:new_audio_route (2, 2, nil, 1, "Bus", ARDOUR.PresentationInfo.Flag.AudioBus,
                                       ARDOUR.PresentationInfo.max_order):front ()
local busName = route:name ()
local tone = ARDOUR.LuaAPI.new_luaproc (Session, "SinGen")
route:add_processor_by_index (tone, 0, nil, true)
ARDOUR.LuaAPI.set_processor_param (tone, 0, 220)
ARDOUR.LuaAPI.set_processor_param (tone, 1, -12)

local plugin = ARDOUR.LuaAPI.new_plugin (Session, "QuillMere", pluginType, "")
if plugin:isnil () then
  report ("error", "no-plugin")
  return
end
route:add_processor_by_index (plugin, 1, nil, true)
ARDOUR.LuaAPI.usleep (1000000)
report ("level-default", level (route))

for _, change in ipairs (changes) do
  local c = control (plugin, change)
  if c == nil then
    report ("error", "no-control-" .. change.lv2)
    return
  end
  c:set_value (format == "VST3" and change.normalised or change.plain, PBD.GroupControlDisposition.NoGroup)
end
ARDOUR.LuaAPI.usleep (50000)
Session:save_state ("", false, false, false, false, false)

ARDOUR.LuaAPI.usleep (1000000)
report ("level-saved", level (route))
for _, change in ipairs (changes) do
  report ("saved-" .. change.lv2, control (plugin, change):get_value ())
end
close_session () -- no second save: the session on disk stays the one saved 50 ms after the changes

local reopened = load_session (folder, name)
if reopened == nil then
  report ("error", "no-reload")
  return
end
route = reopened:route_by_name (busName)
if route:isnil () then
  for r in reopened:get_routes ():iter () do report ("route", r:name ()) end
  report ("error", "no-bus-after-reload")
  return
end
plugin = plugin_on (route)
if plugin == nil then
  report ("error", "no-plugin-after-reload")
  return
end
ARDOUR.LuaAPI.usleep (1500000)
report ("level-reopened", level (route))
for _, change in ipairs (changes) do
  report ("reopened-" .. change.lv2, control (plugin, change):get_value ())
  report ("expected-" .. change.lv2, format == "VST3" and change.normalised or change.plain)
end
close_session ()
report ("done", format)
