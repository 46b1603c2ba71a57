#pragma once
// What a second launch calls on the session bus to hand over to the first.
namespace zun::single_instance_bus {

inline constexpr const char* kInterfaceXml = R"XML(<node>
  <interface name="com.brivalo.desktop.SingleInstance">
    <method name="ExecuteCallback">
      <arg type="as" name="argv" direction="in"/>
      <arg type="s" name="cwd" direction="in"/>
    </method>
  </interface>
</node>)XML";
inline constexpr const char* kInterface = "com.brivalo.desktop.SingleInstance";
inline constexpr const char* kObjectPath = "/com/brivalo/desktop/SingleInstance";

}  // namespace zun::single_instance_bus
